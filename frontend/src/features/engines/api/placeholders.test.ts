import { describe, expect, it } from 'vitest';
import { badgeWidth, fileExtension, formatFileSize, placeholderPalette } from './placeholders.ts';

describe('placeholders', () => {
  it.each([
    ['PDF', '#FF6B6B'],
    ['pdf', '#FF6B6B'],
    ['DOCX', '#4ECDC4'],
    ['ODT', '#4ECDC4'],
    ['RTF', '#95A5A6'],
    ['CSV', '#2ECC71'],
    ['ODP', '#E67E22'],
    ['WEBP', '#FF9F43'],
    ['SVG', '#FF9F43'],
    ['XML', '#FD79A8'],
    ['MD', '#6C5CE7'],
    ['EML', '#A29BFE'],
    ['7Z', '#9B59B6'],
    ['EXE', '#74B9FF'],
    ['', '#74B9FF'],
  ])('type %s has the colour %s', (type, colour) => {
    expect(placeholderPalette(type)).toEqual({
      gradientTop: `${colour}20`,
      gradientBottom: `${colour}10`,
      border: `${colour}40`,
      icon: colour,
      badge: colour,
      textPrimary: '#FFFFFF',
      textSecondary: '#666666',
    });
  });

  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 * 2.25, '2.3 MB'],
    [1024 ** 3 * 3, '3 GB'],
    [1024 ** 4 * 2, '2048 GB'],
  ])('%s bytes read "%s"', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it.each([
    ['report.pdf', 'PDF'],
    ['archive.tar.GZ', 'GZ'],
    ['README', ''],
    ['.bashrc', ''],
    ['trailing.', ''],
  ])('%s has the extension "%s"', (name, extension) => {
    expect(fileExtension(name)).toBe(extension);
  });

  it('sizes badges by their label, at least 40 wide', () => {
    expect([badgeWidth('MD'), badgeWidth('PDF'), badgeWidth('FILE'), badgeWidth('XLSX')]).toEqual([40, 40, 48, 48]);
  });
});
