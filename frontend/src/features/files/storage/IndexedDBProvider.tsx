import { createContext, useContext, useState, type ReactNode } from 'react';
import { createIndexedDBService, type IndexedDBService } from './indexedDBService.ts';

const IndexedDBContext = createContext<IndexedDBService | null>(null);

export function IndexedDBProvider({ children, service }: { children: ReactNode; service?: IndexedDBService }) {
  const [value] = useState(() => service ?? createIndexedDBService());
  return <IndexedDBContext.Provider value={value}>{children}</IndexedDBContext.Provider>;
}

export function useIndexedDB(): IndexedDBService {
  const value = useContext(IndexedDBContext);
  if (!value) throw new Error('useIndexedDB must be used within an IndexedDBProvider');
  return value;
}

/** The storage service when a provider is mounted, else null. */
export function useOptionalIndexedDB(): IndexedDBService | null {
  return useContext(IndexedDBContext);
}
