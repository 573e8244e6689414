// Extract Pages: the chosen pages of each PDF into a new PDF, in page order.

export { ExtractPagesTool } from './components/ExtractPagesTool.tsx';
export {
  createExtractProcessor,
  extractPagesOperationConfig,
  extractedName,
  selectedPages,
  validateExtractPagesParameters,
  type ExtractPagesParameters,
} from './api/extractPages.ts';
