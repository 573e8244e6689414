// Crop: every page of the selected PDFs cut to a chosen rectangle, or to its
// content with auto-crop.

export { CropTool } from './components/CropTool.tsx';
export {
  areaToScreen,
  buildCropFormData,
  clampArea,
  cropOperationConfig,
  defaultCropParameters,
  grabAt,
  previewGeometry,
  resizeRect,
  screenToArea,
  validateCropParameters,
  type CropArea,
  type CropParameters,
} from './api/crop.ts';
