// Remove Pages: the listed pages taken out of one PDF.

export { RemovePagesTool } from './components/RemovePagesTool.tsx';
export {
  buildRemovePagesFormData,
  compactPageList,
  defaultRemovePagesParameters,
  isValidPageList,
  removePagesOperationConfig,
  type RemovePagesParameters,
} from './api/removePages.ts';
