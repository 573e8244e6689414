// The page editor: the pages of the selected PDFs as one grid of cards,
// edited with undoable commands (move, rotate, delete, split, page breaks,
// files inserted after a page), then exported or applied back.
//
// Mount `PageEditorProvider` inside the file context and `NavigationProvider`
// (above the view switch, whose page-editor list reads `usePageEditor`), and
// show `PageEditor` as the "pageEditor" view; pass the file manager's
// `openFilesModal` as `openFileManager` for "Insert File After".

export { PageEditor, type FileManagerOpener, type PageEditorProps } from './components/PageEditor.tsx';
export {
  PageEditorProvider,
  usePageEditor,
  useOptionalPageEditor,
  type PageEditorContextValue,
} from './components/PageEditorProvider.tsx';
export { FILE_COLOURS, MAX_PAGE_EDITOR_FILES, fileColour } from './api/fileOrder.ts';
export type { EditorPage, PageDocument } from './api/types.ts';
