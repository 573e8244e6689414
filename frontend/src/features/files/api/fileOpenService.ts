import { errorMessage, isInShell } from '../../../lib/bridge/bridge.ts';
import { shellCommands, shellFacilities } from '../../../lib/bridge/shellCommands.ts';

export interface OpenedFile {
  fileName: string;
  arrayBuffer: ArrayBuffer;
}

/** The last component of a path, split at "/" or "\". */
export function fileNameOfPath(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  return name === '' ? 'opened-file.pdf' : name;
}

export const fileOpenService = {
  /** Takes the shell's queue of opened paths (the queue is emptied). */
  async getOpenedFiles(): Promise<string[]> {
    if (!isInShell()) return [];
    try {
      console.log('[Desktop] Popping opened files');
      const paths = await shellCommands.popOpenedFiles();
      console.log('[Desktop] Opened files:', paths);
      return Array.isArray(paths) ? paths : [];
    } catch (error) {
      console.error('❌ Failed to get opened files:', errorMessage(error));
      return [];
    }
  },

  async readFileAsArrayBuffer(path: string): Promise<OpenedFile | null> {
    if (!isInShell()) return null;
    try {
      const arrayBuffer = await shellFacilities.readFile(path);
      return { fileName: fileNameOfPath(path), arrayBuffer };
    } catch (error) {
      console.error('Failed to read file:', errorMessage(error));
      return null;
    }
  },
};
