// The page editor's model: page cards referring to pages of the open files,
// and the document they form.

export interface PageBreakSettings {
  width?: number;
  height?: number;
}

export interface EditorPage {
  /** "<fileId>-<n>", "<fileId>-placeholder", "<fileId>-loading", "placeholder-<fileId>-page-<n>" or "blank-<ms>-<n>". */
  id: string;
  /** Position in the document, from 1. */
  pageNumber: number;
  /** The file the page comes from; none for blank pages. */
  originalFileId?: string;
  /** The page's number in its file, from 1; -1 for blank pages. */
  originalPageNumber: number;
  /** A picture of the unrotated page, when one is known. */
  thumbnail: string | null;
  /** Degrees: the page's own rotation in its file. */
  rotation: number;
  selected: boolean;
  splitAfter: boolean;
  isPlaceholder?: boolean;
  isBlankPage?: boolean;
  pageBreakSettings?: PageBreakSettings;
}

export interface PageDocument {
  /** The ids of the files in view joined by "-". */
  id: string;
  name: string;
  /** The primary file's bytes. */
  file: File | null;
  pages: EditorPage[];
  totalPages: number;
}

/** Where a page was last shown: its index and the id of the page before it (null for the first). */
export interface PagePlace {
  index: number;
  previousId: string | null;
}
