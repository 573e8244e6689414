// Adjust page size/scale: each PDF's pages scaled, or set to a paper size.

export { ScalePagesTool } from './components/ScalePagesTool.tsx';
export {
  PAGE_SIZES,
  buildScalePagesFormData,
  defaultScalePagesParameters,
  scalePagesOperationConfig,
  validateScalePagesParameters,
  type ScalePagesParameters,
} from './api/scalePages.ts';
