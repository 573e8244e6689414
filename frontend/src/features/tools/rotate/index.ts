// Rotate: turns every page of the selected PDFs by a multiple of 90 degrees.

export { RotateTool } from './components/RotateTool.tsx';
export {
  ROTATE_ENDPOINT,
  angleAfterKey,
  buildRotateFormData,
  defaultRotateParameters,
  isEditableTarget,
  normaliseAngle,
  rotateOperationConfig,
  validateRotateParameters,
  type RotateParameters,
} from './api/rotate.ts';
