// The file editor: the workbench view showing every open file as a card, for
// selecting, ordering, pinning, saving, unzipping, closing and adding files.

export { FileEditor, type FileEditorProps } from './components/FileEditor.tsx';
export { createFileEditorActions, type FileEditorActions, type FileEditorDeps, type FileEditorPort } from './api/fileEditorActions.ts';
export { reorderFileIds, type ReorderResult } from './api/reorder.ts';
export { UNLIMITED, selectAllFiles, selectionLimit, toggleFileSelection, trimSelection } from './api/selection.ts';
