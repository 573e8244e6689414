// Rotate: every page of each file turned by a multiple of 90 degrees.

import { ToolType, formWithFiles, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export interface RotateParameters {
  /** Degrees, kept as the buttons left it (e.g. -270) until it is sent. */
  angle: number;
}

export const defaultRotateParameters: RotateParameters = { angle: 0 };

export const ROTATE_ENDPOINT = '/api/v1/general/rotate-pdf';
export const ROTATE_ENDPOINT_NAME = 'rotate-pdf';

/** 0, 90, 180 or 270. */
export function normaliseAngle(angle: number): number {
  return ((angle % 360) + 360) % 360;
}

export const validateRotateParameters = (parameters: RotateParameters): boolean =>
  Number.isFinite(parameters.angle) && parameters.angle % 90 === 0;

export function buildRotateFormData(parameters: RotateParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('angle', String(normaliseAngle(parameters.angle)));
  return form;
}

export const rotateOperationConfig: ToolOperationConfig<RotateParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'rotate',
  endpoint: ROTATE_ENDPOINT,
  buildFormData: buildRotateFormData,
  defaultParameters: defaultRotateParameters,
  getErrorMessage: toolErrorMessage('rotate.error.failed', 'An error occurred while rotating the PDF.'),
};

/** Whether a key press lands in a field the user types in (the arrow keys then belong to it). */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  return element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="textbox"]') !== null;
}

/** The angle after an arrow key: Left turns anticlockwise, Right clockwise; other keys change nothing. */
export function angleAfterKey(angle: number, key: string): number | null {
  if (key === 'ArrowLeft') return angle - 90;
  if (key === 'ArrowRight') return angle + 90;
  return null;
}
