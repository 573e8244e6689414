import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { FileContextService, type FileStore } from '../api/fileContextService.ts';
import type { DesktopFilePort, DesktopFileRecord } from '../api/desktopFiles.ts';
import type { FileContextState, QuorvaneFileStub } from '../api/types.ts';
import { fileStorage } from '../storage/index.ts';
import { EncryptedPdfUnlockPrompt, UnlockController, type UnlockDeps } from '../unlock/index.ts';
import { zipFileService } from '../zip/index.ts';
import { DesktopFilesContext, useDesktopFiles } from './DesktopFilesContext.tsx';
import { ZipWarningModal, type ZipWarningRequest } from './ZipWarningModal.tsx';

/** The state half: the state and the selectors, which always read the latest state. */
export type FileStateValue = {
  state: FileContextState;
  selectors: Pick<
    FileContextService,
    | 'getFile'
    | 'getFiles'
    | 'getQuorvaneFileStub'
    | 'getQuorvaneFileStubs'
    | 'getAllFileIds'
    | 'getSelectedFiles'
    | 'getSelectedQuorvaneFileStubs'
    | 'getPinnedFileIds'
    | 'getPinnedFiles'
    | 'getPinnedQuorvaneFileStubs'
    | 'isFilePinned'
    | 'getFilesSignature'
  >;
};

/** The actions half: the service itself. */
export type FileActionsValue = { actions: FileContextService };

const FileStateContext = createContext<FileStateValue | null>(null);
const FileActionsContext = createContext<FileActionsValue | null>(null);

function toDesktopRecord(stub: QuorvaneFileStub): DesktopFileRecord {
  return {
    id: stub.id,
    name: stub.name,
    quickKey: stub.quickKey,
    isDirty: stub.isDirty === true,
    localFilePath: stub.localFilePath ?? null,
  };
}

/** The desktop handlers' view of the file context. */
export function desktopPortOf(service: FileContextService): DesktopFilePort {
  return {
    async addFiles(files) {
      const added = await service.addFiles(files);
      return added.map((file) => service.getQuorvaneFileStub(file.fileId)).filter((stub) => !!stub).map(toDesktopRecord);
    },
    openFiles: () => service.getQuorvaneFileStubs().map(toDesktopRecord),
    selectedFiles: () => service.getSelectedQuorvaneFileStubs().map(toDesktopRecord),
    getFile: (id) => service.getFile(id) ?? null,
    updateRecord(id, patch) {
      const updates: Partial<QuorvaneFileStub> = {};
      if ('localFilePath' in patch) updates.localFilePath = patch.localFilePath ?? undefined;
      if ('isDirty' in patch) updates.isDirty = patch.isDirty;
      service.updateQuorvaneFileStub(id, updates);
    },
    subscribe: (listener) => service.subscribe(listener),
  };
}

export interface FileContextProviderProps {
  children: ReactNode;
  enablePersistence?: boolean;
  storage?: FileStore;
  /** For tests: the unlock prompt's request client and checks. */
  unlockDeps?: UnlockDeps;
}

export function FileContextProvider({ children, enablePersistence = true, storage, unlockDeps }: FileContextProviderProps) {
  const [service] = useState(() => new FileContextService({ storage: storage ?? fileStorage, zip: zipFileService, enablePersistence }));
  const [unlock] = useState(() => new UnlockController(service, unlockDeps));
  const state = useSyncExternalStore(service.subscribe, service.getState, service.getState);
  const [zipRequest, setZipRequest] = useState<ZipWarningRequest | null>(null);
  const zipAnswer = useRef<((extract: boolean) => void) | null>(null);
  const desktop = useDesktopFiles();

  useEffect(() => service.setPersistence(enablePersistence), [service, enablePersistence]);

  useEffect(() => {
    service.setConfirmLargeExtraction(
      (count, name) =>
        new Promise<boolean>((resolve) => {
          zipAnswer.current = resolve;
          setZipRequest({ count, name });
        }),
    );
    service.setUnlockPrompt(unlock.open);
    return () => {
      service.setConfirmLargeExtraction(undefined);
      service.setUnlockPrompt(null);
    };
  }, [service, unlock]);

  useEffect(() => unlock.start(), [unlock]);
  useEffect(() => () => service.dispose(), [service]);

  const stateValue = useMemo<FileStateValue>(() => ({ state, selectors: service }), [state, service]);
  const actionsValue = useMemo<FileActionsValue>(() => ({ actions: service }), [service]);
  const desktopValue = useMemo(() => ({ port: desktopPortOf(service), save: desktop.save }), [service, desktop.save]);

  const answerZip = (extract: boolean) => {
    const resolve = zipAnswer.current;
    zipAnswer.current = null;
    setZipRequest(null);
    resolve?.(extract);
  };

  return (
    <FileActionsContext.Provider value={actionsValue}>
      <FileStateContext.Provider value={stateValue}>
        <DesktopFilesContext.Provider value={desktopValue}>
          {children}
          <ZipWarningModal request={zipRequest} onAnswer={answerZip} />
          <EncryptedPdfUnlockPrompt controller={unlock} />
        </DesktopFilesContext.Provider>
      </FileStateContext.Provider>
    </FileActionsContext.Provider>
  );
}

export function useFileState(): FileStateValue {
  const value = useContext(FileStateContext);
  if (!value) throw new Error('useFileState must be used within a FileContextProvider');
  return value;
}

export function useFileActions(): FileActionsValue {
  const value = useContext(FileActionsContext);
  if (!value) throw new Error('useFileActions must be used within a FileContextProvider');
  return value;
}
