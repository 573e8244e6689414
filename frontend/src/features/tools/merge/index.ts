// Merge: the selected PDFs joined into one, in selection order (which the
// tool can sort by name or date).

export { MergeTool } from './components/MergeTool.tsx';
export {
  MERGE_ENDPOINT,
  buildMergeFormData,
  defaultMergeParameters,
  mergeOperationConfig,
  naturalCompare,
  sortSelection,
  workbenchOrderAfterSort,
  type MergeParameters,
} from './api/merge.ts';
