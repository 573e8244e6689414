// Starred tools: a JSON array of tool ids in local storage, in starring order.

export const FAVOURITES_KEY = 'quorvanepdf.favoriteTools';

export function readFavourites(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(FAVOURITES_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export function writeFavourites(ids: string[], storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(FAVOURITES_KEY, JSON.stringify(ids));
  } catch {
    // The list still holds for this session.
  }
}

/** Removes the id when present, else appends it. */
export function toggledFavourites(ids: string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}
