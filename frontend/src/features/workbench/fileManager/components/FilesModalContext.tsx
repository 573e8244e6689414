import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { useFileActions, type QuorvaneFileStub } from '../../../files/index.ts';
import { fileStorage } from '../../../files/storage/index.ts';
import { addUploadedFiles, loadStoredFiles, reopenStoredFiles, type CustomFileHandler } from '../api/fileIntake.ts';
import type { RecentFileStore } from '../api/recentFiles.ts';

export interface OpenFilesModalOptions {
  insertAfterPage?: number;
  customHandler?: CustomFileHandler;
}

export interface FilesModalContextValue {
  isFilesModalOpen: boolean;
  insertAfterPage?: number;
  customHandler?: CustomFileHandler;
  openFilesModal(options?: OpenFilesModalOptions): void;
  closeFilesModal(): void;
  setOnModalClose(callback: (() => void) | undefined): void;
  /** Files from disk: to the custom handler, else into the workbench, selected. Then closes. */
  onFileUpload(files: File[]): Promise<void>;
  /** Stored records: to the custom handler as files, else re-opened and selected. Then closes. */
  onRecentFileSelect(stubs: QuorvaneFileStub[]): Promise<void>;
  /** The file store the file manager lists. */
  store: RecentFileStore;
}

const FilesModalContext = createContext<FilesModalContextValue | null>(null);

export interface FilesModalProviderProps {
  children: ReactNode;
  /** For tests: another file store. */
  store?: RecentFileStore;
}

/** Whether the file manager is open, what it was opened for, and where chosen files go. */
export function FilesModalProvider({ children, store = fileStorage }: FilesModalProviderProps) {
  const { actions } = useFileActions();
  const [state, setState] = useState<{ open: boolean; insertAfterPage?: number; customHandler?: CustomFileHandler }>({ open: false });
  const onClose = useRef<(() => void) | undefined>(undefined);
  const current = useRef(state);
  current.current = state;

  const openFilesModal = useCallback((options: OpenFilesModalOptions = {}) => {
    setState({ open: true, insertAfterPage: options.insertAfterPage, customHandler: options.customHandler });
  }, []);

  const closeFilesModal = useCallback(() => {
    setState({ open: false });
    onClose.current?.();
  }, []);

  const setOnModalClose = useCallback((callback: (() => void) | undefined) => {
    onClose.current = callback;
  }, []);

  // Only a success closes the modal: after a failure (logged by the caller) it stays usable.
  const onFileUpload = useCallback(
    async (files: File[]) => {
      const { customHandler, insertAfterPage } = current.current;
      if (customHandler) await customHandler(files, insertAfterPage);
      else await addUploadedFiles(files, actions);
      closeFilesModal();
    },
    [actions, closeFilesModal],
  );

  const onRecentFileSelect = useCallback(
    async (stubs: QuorvaneFileStub[]) => {
      const { customHandler, insertAfterPage } = current.current;
      if (customHandler) {
        try {
          await customHandler(await loadStoredFiles(stubs, store), insertAfterPage);
        } catch (error) {
          console.error('Failed to load files for custom handler:', errorMessage(error));
          return;
        }
      } else {
        try {
          await reopenStoredFiles(stubs, actions);
        } catch (error) {
          console.error('Failed to open stored files:', errorMessage(error));
          return;
        }
      }
      closeFilesModal();
    },
    [actions, closeFilesModal, store],
  );

  const value = useMemo<FilesModalContextValue>(
    () => ({
      isFilesModalOpen: state.open,
      insertAfterPage: state.insertAfterPage,
      customHandler: state.customHandler,
      openFilesModal,
      closeFilesModal,
      setOnModalClose,
      onFileUpload,
      onRecentFileSelect,
      store,
    }),
    [state, openFilesModal, closeFilesModal, setOnModalClose, onFileUpload, onRecentFileSelect, store],
  );
  return <FilesModalContext.Provider value={value}>{children}</FilesModalContext.Provider>;
}

export function useFilesModalContext(): FilesModalContextValue {
  const value = useContext(FilesModalContext);
  if (!value) throw new Error('useFilesModalContext must be used within FilesModalProvider');
  return value;
}
