// Split: each PDF cut into several documents by page numbers, chapters,
// sections, size or count, divider pages or printable poster tiles.

export { SplitTool } from './components/SplitTool.tsx';
export {
  SPLIT_METHODS,
  buildSplitFormData,
  defaultSplitParameters,
  splitEndpoint,
  splitEndpointName,
  splitEndpointNames,
  splitOperationConfig,
  validateSplitParameters,
  type SplitParameters,
} from './api/split.ts';
