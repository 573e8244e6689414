// ZIP archives: opened as their entries or kept whole, within limits; built for downloads.

export {
  HTML_ZIP_ERROR,
  ZIP_MIME_TYPES,
  ZIP_WARNING_THRESHOLD,
  ZipService,
  getMimeTypeFromExtension,
  zipFileService,
  type ExtractPreferences,
  type ExtractWithHistoryResult,
  type ExtractionProgress,
  type ExtractionResult,
} from './zipService.ts';
export { lastNamePart, safeEntryName, uniqueEntryNames } from './zipNames.ts';
export { MAX_ZIP_ENTRIES, MAX_ZIP_INFLATED_BYTES, type ZipLimits } from './zipReader.ts';
