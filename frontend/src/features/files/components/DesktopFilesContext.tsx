import { createContext, useContext } from 'react';
import type { DesktopFilePort, SaveToDiskService } from '../api/desktopFiles.ts';

/** Filled by the workbench's file context; empty until it is mounted. */
export interface DesktopFiles {
  port: DesktopFilePort | null;
  save: SaveToDiskService | null;
}

export const DesktopFilesContext = createContext<DesktopFiles>({ port: null, save: null });

export const useDesktopFiles = () => useContext(DesktopFilesContext);
