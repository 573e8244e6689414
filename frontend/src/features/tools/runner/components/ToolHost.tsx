import { createContext, useContext, type ReactNode } from 'react';

/** What the tool panel offers the screen it shows. */
export interface ToolHost {
  /** The tool whose screen this is. */
  toolId: string | null;
  /** Shows a result in the viewer (null closes the preview). */
  onPreviewFile(file: File | null): void;
  onComplete?(files: File[]): void;
  onError?(message: string): void;
  /** Opens another tool of the catalogue. */
  openTool(id: string): void;
  /** The tool's title when the catalogue has it (and it can be opened), else null. */
  toolTitle(id: string): string | null;
  /** Opens the file manager; absent where there is none. */
  openFileManager?(): void;
  /** Whether the file store holds files (the Files step then offers "Add files"). */
  hasStoredFiles?: boolean;
  /** Registers what resets the tool (the catalogue's `resetTool`). */
  registerToolReset?(id: string, reset: () => void): () => void;
}

const noHost: ToolHost = {
  toolId: null,
  onPreviewFile: () => {},
  openTool: () => {},
  toolTitle: () => null,
};

const ToolHostContext = createContext<ToolHost>(noHost);

export function ToolHostProvider({ host, children }: { host: ToolHost; children: ReactNode }) {
  return <ToolHostContext.Provider value={host}>{children}</ToolHostContext.Provider>;
}

export function useToolHost(): ToolHost {
  return useContext(ToolHostContext);
}
