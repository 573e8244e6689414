// The file context's data: file records, page metadata and the context state.

export type FileId = string;

export interface ToolOperation {
  toolId: string;
  timestamp: number;
}

export interface ProcessedPage {
  pageNumber: number;
  thumbnail: string;
  rotation: number;
  splitBefore: boolean;
  width?: number;
  height?: number;
}

export interface ProcessedFile {
  totalPages: number;
  pages: ProcessedPage[];
  thumbnailUrl?: string;
  lastProcessed: number;
  isEncrypted?: boolean;
}

/** A browser file carrying its file id and quick key. */
export type QuorvaneFile = File & { readonly fileId: FileId; readonly quickKey: string };

export interface QuorvaneFileStub {
  id: FileId;
  name: string;
  size: number;
  type: string;
  lastModified: number;
  quickKey: string;
  createdAt: number;
  thumbnailUrl?: string;
  processedFile?: ProcessedFile;
  isLeaf: boolean;
  versionNumber: number;
  originalFileId: FileId;
  parentFileId?: FileId;
  toolHistory: ToolOperation[];
  localFilePath?: string;
  isDirty?: boolean;
  insertAfterPageId?: string;
  blobUrl?: string;
}

export interface FileContextState {
  files: { ids: FileId[]; byId: Record<FileId, QuorvaneFileStub> };
  pinnedFiles: ReadonlySet<FileId>;
  ui: {
    selectedFileIds: FileId[];
    selectedPageNumbers: number[];
    isProcessing: boolean;
    processingProgress: number;
    hasUnsavedChanges: boolean;
    errorFileIds: FileId[];
  };
}
