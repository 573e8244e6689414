// Compress: each file made smaller by a level or towards a target size.

import { ToolType, boolText, formWithFiles, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export interface CompressParameters {
  compressionMethod: 'quality' | 'filesize';
  compressionLevel: number;
  fileSizeValue: string;
  fileSizeUnit: 'KB' | 'MB';
  grayscale: boolean;
  linearize: boolean;
  lineArt: boolean;
  lineArtThreshold: number;
  lineArtEdgeLevel: 1 | 2 | 3;
}

export const defaultCompressParameters: CompressParameters = {
  compressionMethod: 'quality',
  compressionLevel: 5,
  fileSizeValue: '',
  fileSizeUnit: 'MB',
  grayscale: false,
  linearize: false,
  lineArt: false,
  lineArtThreshold: 50,
  lineArtEdgeLevel: 3,
};

export const COMPRESS_ENDPOINT = '/api/v1/misc/compress-pdf';
export const COMPRESS_ENDPOINT_NAME = 'compress-pdf';
export const IMAGE_MAGICK_GROUP_PATH = '/api/v1/config/group-enabled?group=ImageMagick';

/** The detail slider's five marks, by their line-art thresholds. */
export const LINE_ART_THRESHOLDS = [20, 35, 50, 65, 80] as const;

export const validateCompressParameters = (parameters: CompressParameters): boolean =>
  Number.isInteger(parameters.compressionLevel) && parameters.compressionLevel >= 1 && parameters.compressionLevel <= 9;

export function buildCompressFormData(parameters: CompressParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  if (parameters.compressionMethod === 'quality') {
    form.append('optimizeLevel', String(parameters.compressionLevel));
  } else if (parameters.fileSizeValue.trim() !== '') {
    form.append('expectedOutputSize', `${parameters.fileSizeValue.trim()}${parameters.fileSizeUnit}`);
  }
  form.append('grayscale', boolText(parameters.grayscale));
  form.append('lineArt', boolText(parameters.lineArt));
  form.append('linearize', boolText(parameters.linearize));
  if (parameters.lineArt) {
    form.append('lineArtThreshold', String(parameters.lineArtThreshold));
    form.append('lineArtEdgeLevel', String(parameters.lineArtEdgeLevel));
  }
  return form;
}

/** The mark (1 to 5) whose threshold is nearest the stored one; the first on a tie. */
export function detailMarkFor(threshold: number): number {
  let best = 0;
  for (let i = 1; i < LINE_ART_THRESHOLDS.length; i++) {
    if (Math.abs(LINE_ART_THRESHOLDS[i]! - threshold) < Math.abs(LINE_ART_THRESHOLDS[best]! - threshold)) best = i;
  }
  return best + 1;
}

export const thresholdForMark = (mark: number): number => LINE_ART_THRESHOLDS[Math.min(5, Math.max(1, Math.round(mark))) - 1]!;

/** The key of the hint under the level slider. */
export function levelHintKey(level: number): string {
  if (level <= 3) return 'compress.levelHint.low';
  if (level <= 6) return 'compress.levelHint.medium';
  return 'compress.levelHint.high';
}

export const compressOperationConfig: ToolOperationConfig<CompressParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'compress',
  endpoint: COMPRESS_ENDPOINT,
  buildFormData: buildCompressFormData,
  defaultParameters: defaultCompressParameters,
  getErrorMessage: toolErrorMessage('compress.error.failed', 'An error occurred while compressing the PDF.'),
};

/** Whether the server offers line art; a failed call leaves it offered. */
export async function lineArtAvailable(get: (url: string) => Promise<{ data: unknown }>): Promise<boolean> {
  try {
    const { data } = await get(IMAGE_MAGICK_GROUP_PATH);
    return data !== false;
  } catch {
    return true;
  }
}
