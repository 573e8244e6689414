import { zip, type AsyncZippable } from 'fflate';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { translate } from '../../../lib/i18n/translate.ts';
import { showToast } from '../../../lib/toast/toastService.ts';
import { generateThumbnailForFile } from '../../engines/index.ts';
import { createFileId } from '../api/quorvaneFile.ts';
import type { QuorvaneFileStub } from '../api/types.ts';
import { siblingStub } from '../api/versioning.ts';
import { fileStorage, type FileStorage } from '../storage/index.ts';
import { safeEntryName, uniqueEntryNames } from './zipNames.ts';
import {
  DEFAULT_ZIP_LIMITS,
  ZipLimitError,
  checkDeclaredLimits,
  readCentralDirectory,
  readEntries,
  type ZipLimits,
} from './zipReader.ts';

export const ZIP_WARNING_THRESHOLD = 20;
export const ZIP_MIME_TYPES = ['application/zip', 'application/x-zip-compressed', 'application/x-zip', 'application/octet-stream'];
export const HTML_ZIP_ERROR = 'ZIP contains HTML files and will not be auto-extracted. Download the ZIP to access the files.';

const MIME_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  tiff: 'image/tiff',
  tif: 'image/tiff',
  pdf: 'application/pdf',
  txt: 'text/plain',
  html: 'text/html',
  css: 'text/css',
  js: 'application/javascript',
  json: 'application/json',
  xml: 'application/xml',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  zip: 'application/zip',
  rar: 'application/x-rar-compressed',
};

export function getMimeTypeFromExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  return (Object.prototype.hasOwnProperty.call(MIME_TYPES, extension) && MIME_TYPES[extension]) || 'application/octet-stream';
}

const HTML_ENTRY = /\.(?:html|htm|xhtml)$/i;

export interface ExtractionProgress {
  currentFile: string;
  extractedCount: number;
  totalFiles: number;
  progress: number;
}

export interface ExtractionResult {
  success: boolean;
  extractedFiles: File[];
  errors: string[];
  totalFiles: number;
  extractedCount: number;
  /** Set when a limit stopped the extraction: why, for the user. */
  limit?: string;
}

export interface ExtractWithHistoryResult {
  success: boolean;
  extractedStubs: QuorvaneFileStub[];
  errors: string[];
}

export interface ExtractPreferences {
  autoUnzip?: boolean;
  autoUnzipFileLimit?: number;
  skipAutoUnzip?: boolean;
  confirmLargeExtraction?: (fileCount: number, fileName: string) => Promise<boolean>;
}

function messageOf(error: unknown): string {
  const message = error instanceof Error ? error.message : errorMessage(error);
  return message || 'Unknown error';
}

function limitText(error: ZipLimitError, archiveName: string): string {
  const key = { entries: 'zipLimit.tooManyEntries', size: 'zipLimit.tooLarge', entrySize: 'zipLimit.entryTooLarge' }[error.reason];
  return translate(key, { name: archiveName });
}

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

export interface ZipServiceDeps {
  storage?: FileStorage;
  thumbnailFor?: (file: File) => Promise<string>;
  limits?: ZipLimits;
}

/** Opens archives as their entries or keeps them whole, and builds archives. */
export class ZipService {
  private readonly storage: FileStorage;
  private readonly thumbnailFor: (file: File) => Promise<string>;
  private readonly limits: ZipLimits;

  constructor({ storage = fileStorage, thumbnailFor = generateThumbnailForFile, limits = DEFAULT_ZIP_LIMITS }: ZipServiceDeps = {}) {
    this.storage = storage;
    this.thumbnailFor = thumbnailFor;
    this.limits = limits;
  }

  isZipFile(file: Pick<File, 'name' | 'type'>): boolean {
    return ZIP_MIME_TYPES.includes(file.type) || file.name.toLowerCase().endsWith('.zip');
  }

  isZipFileStub(stub: Pick<QuorvaneFileStub, 'name' | 'type'>): boolean {
    return this.isZipFile(stub);
  }

  /** Names of the non-directory entries; throws for an archive that cannot be read. */
  private async entryNames(file: Blob): Promise<string[]> {
    const entries = await readCentralDirectory(file);
    return entries.filter((entry) => !entry.isDirectory).map((entry) => entry.name);
  }

  async containsHtmlFiles(file: Blob): Promise<boolean> {
    try {
      return (await this.entryNames(file)).some((name) => HTML_ENTRY.test(name));
    } catch (error) {
      console.warn('Error checking for HTML files:', messageOf(error));
      return false;
    }
  }

  async shouldUnzip(file: Blob, autoUnzip: boolean, limit: number, skip = false): Promise<{ shouldExtract: boolean; fileCount: number }> {
    if (!skip && !autoUnzip) return { shouldExtract: false, fileCount: 0 };
    try {
      const fileCount = (await this.entryNames(file)).length;
      return { shouldExtract: skip || fileCount <= limit, fileCount };
    } catch (error) {
      console.warn('Error checking shouldUnzip:', messageOf(error));
      return { shouldExtract: false, fileCount: 0 };
    }
  }

  async extractAllFiles(file: Blob, onProgress?: (progress: ExtractionProgress) => void): Promise<ExtractionResult> {
    const result: ExtractionResult = { success: false, extractedFiles: [], errors: [], totalFiles: 0, extractedCount: 0 };
    const files: File[] = [];
    try {
      await readEntries(
        file,
        ({ entry, contents, error }, index, total) => {
          result.totalFiles = total;
          onProgress?.({ currentFile: entry.name, extractedCount: index, totalFiles: total, progress: (index / total) * 100 });
          const name = safeEntryName(entry.name);
          if (contents) {
            const lastModified = Number.isFinite(entry.date.getTime()) ? entry.date.getTime() : Date.now();
            files.push(new File([contents as BlobPart], name, { type: getMimeTypeFromExtension(name), lastModified }));
          } else {
            result.errors.push(`Failed to extract "${name}": ${error ?? 'Unknown error'}`);
          }
        },
        this.limits,
      );
    } catch (error) {
      if (error instanceof ZipLimitError) {
        // Nothing of an archive past a limit is opened.
        result.limit = limitText(error, file instanceof File ? file.name : 'result.zip');
        result.errors.push(result.limit);
        return result;
      }
      result.errors.push(`Failed to process ZIP file: ${messageOf(error)}`);
      return result;
    }
    result.extractedFiles = files;
    result.extractedCount = files.length;
    result.success = files.length > 0;
    onProgress?.({ currentFile: '', extractedCount: files.length, totalFiles: result.totalFiles, progress: 100 });
    return result;
  }

  async extractWithPreferences(input: Blob, preferences: ExtractPreferences = {}): Promise<File[]> {
    const file = input instanceof File ? input : new File([input], 'result.zip', { type: 'application/zip' });
    try {
      if (await this.containsHtmlFiles(file)) return [file];
      const { shouldExtract, fileCount } = await this.shouldUnzip(
        file,
        preferences.autoUnzip ?? true,
        preferences.autoUnzipFileLimit ?? 4,
        preferences.skipAutoUnzip ?? false,
      );
      if (!shouldExtract) return [file];
      // An archive past a limit by its own figures is kept whole before anyone is asked.
      try {
        checkDeclaredLimits(await readCentralDirectory(file), this.limits);
      } catch (error) {
        if (!(error instanceof ZipLimitError)) throw error;
        showToast({ alertType: 'warning', title: translate('zipLimit.title'), body: limitText(error, file.name) });
        return [file];
      }
      if (fileCount > ZIP_WARNING_THRESHOLD && preferences.confirmLargeExtraction) {
        if (!(await preferences.confirmLargeExtraction(fileCount, file.name))) return [file];
      }
      const result = await this.extractAllFiles(file);
      if (result.limit) {
        showToast({ alertType: 'warning', title: translate('zipLimit.title'), body: result.limit });
      }
      return result.success ? result.extractedFiles : [file];
    } catch (error) {
      console.error('Error in extractWithPreferences:', messageOf(error));
      return [file];
    }
  }

  /** Stores each entry as a sibling of the archive's version: same parent, version and history. */
  async extractAndStoreFilesWithHistory(file: Blob, parent: QuorvaneFileStub): Promise<ExtractWithHistoryResult> {
    try {
      if (await this.containsHtmlFiles(file)) return { success: false, extractedStubs: [], errors: [HTML_ZIP_ERROR] };
      const extracted = await this.extractAllFiles(file);
      if (!extracted.success) return { success: false, extractedStubs: [], errors: extracted.errors };
      const errors = [...extracted.errors];
      const extractedStubs: QuorvaneFileStub[] = [];
      for (const entry of extracted.extractedFiles) {
        try {
          const thumbnail = await this.thumbnailFor(entry);
          const stub = siblingStub(parent, entry, createFileId(), thumbnail);
          await this.storage.storeQuorvaneFile(entry, stub);
          extractedStubs.push(stub);
        } catch (error) {
          errors.push(`Failed to process "${entry.name}": ${messageOf(error)}`);
        }
      }
      return { success: extractedStubs.length > 0, extractedStubs, errors };
    } catch (error) {
      return { success: false, extractedStubs: [], errors: [`Failed to extract ZIP file: ${messageOf(error)}`] };
    }
  }

  async createZipFromFiles(files: File[], zipName: string): Promise<{ zipFile: File; size: number }> {
    try {
      const names = uniqueEntryNames(files.map((file) => file.name));
      const contents: AsyncZippable = Object.create(null) as AsyncZippable;
      const bytes = await Promise.all(files.map((file) => bytesOf(file)));
      names.forEach((name, i) => (contents[name] = [bytes[i]!, { level: 6 }]));
      const archive = await new Promise<Uint8Array>((resolve, reject) =>
        zip(contents, { level: 6 }, (error, data) => (error ? reject(error) : resolve(data))),
      );
      const zipFile = new File([archive as BlobPart], zipName, { type: 'application/zip', lastModified: Date.now() });
      return { zipFile, size: zipFile.size };
    } catch (error) {
      throw new Error(`Failed to create ZIP file: ${messageOf(error)}`);
    }
  }
}

export const zipFileService = new ZipService();
