// Add Page Numbers: numbers (or a text around them) at one of nine places on
// the chosen pages of each PDF.

export { AddPageNumbersTool } from './components/AddPageNumbersTool.tsx';
export {
  addPageNumbersOperationConfig,
  buildAddPageNumbersFormData,
  defaultAddPageNumbersParameters,
  isLightImage,
  previewPageOf,
  validateAddPageNumbersParameters,
  type AddPageNumbersParameters,
} from './api/addPageNumbers.ts';
