import { subcategoryColour } from '../api/registry.ts';

/** A tool's mark: its initials on its subcategory's colour (the toolkit ships no icon set). */
export function ToolIcon({ id, name, subcategoryId, size = 28 }: { id: string; name: string; subcategoryId: string; size?: number }) {
  const initials =
    name
      .split(/\s+/)
      .filter((word) => /^[\p{L}\p{N}]/u.test(word))
      .slice(0, 2)
      .map((word) => word[0]!.toUpperCase())
      .join('') || id.slice(0, 2).toUpperCase();
  return (
    <span
      aria-hidden
      data-icon={id}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        flex: 'none',
        width: size,
        height: size,
        borderRadius: size / 3,
        background: subcategoryColour(subcategoryId),
        color: '#fff',
        fontSize: size * 0.4,
        fontWeight: 700,
      }}
    >
      {initials}
    </span>
  );
}
