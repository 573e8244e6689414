/** What the view switch's page-editor list needs of the page editor. */
export interface PageEditorFileEntry {
  id: string;
  name: string;
  versionNumber: number;
  /** The file's colour in the page editor. */
  colour: string;
  selected: boolean;
}

export interface PageEditorFileListSource {
  /** The PDF files in page-editor order. */
  files: PageEditorFileEntry[];
  toggle(id: string): void;
  reorder(from: number, to: number): void;
}
