// Remove Blank Pages: pages the server finds blank taken out of one PDF.

export { RemoveBlanksTool } from './components/RemoveBlanksTool.tsx';
export {
  buildRemoveBlanksFormData,
  defaultRemoveBlanksParameters,
  removeBlanksOperationConfig,
  validateRemoveBlanksParameters,
  whitePercentOf,
  type RemoveBlanksParameters,
} from './api/removeBlanks.ts';
