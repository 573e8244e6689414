// Extract Pages: the chosen pages of each file into a new PDF. The page text
// is read against each file's page count in the page-selection language, and
// the server is sent the plain page list.

import { parseSelection } from '../../../workbench/pageSelection/index.ts';
import { pdfWorkerManager } from '../../../engines/index.ts';
import {
  ToolType,
  formWithFiles,
  runnerText,
  stemOf,
  toolErrorMessage,
  toolHttp,
  type CustomProcessorContext,
  type CustomProcessorResult,
  type ToolHttp,
  type ToolOperationConfig,
} from '../../runner/index.ts';
import type { QuorvaneFile } from '../../../files/index.ts';

export interface ExtractPagesParameters {
  pageNumbers: string;
}

export const defaultExtractPagesParameters: ExtractPagesParameters = { pageNumbers: '' };

export const EXTRACT_ENDPOINT = '/api/v1/general/rearrange-pages';
export const EXTRACT_ENDPOINT_NAME = 'rearrange-pages';

export const validateExtractPagesParameters = (parameters: ExtractPagesParameters): boolean => parameters.pageNumbers.trim() !== '';

/** The pages a text selects in a document of `pageCount` pages, ascending (the one call into the selection language). */
export function selectedPages(text: string, pageCount: number): number[] {
  return parseSelection(text, pageCount);
}

export function extractedName(inputName: string): string {
  return `${stemOf(inputName || 'document.pdf')}_extracted_pages.pdf`;
}

/** A file's page count through the document pool (no auto-fetch, no streaming); the document is closed again. */
export async function pageCountOf(file: File): Promise<number> {
  const document = await pdfWorkerManager.createDocument(await file.arrayBuffer(), { disableAutoFetch: true, disableStream: true });
  try {
    return document.numPages;
  } finally {
    await pdfWorkerManager.destroyDocument(document);
  }
}

export class NoPagesSelectedError extends Error {
  constructor(name: string) {
    super(`No page of ${name} is selected`);
    this.name = 'NoPagesSelectedError';
  }
}

export interface ExtractDeps {
  pageCount(file: File): Promise<number>;
  http: ToolHttp;
}

/** Each file in turn: its pages counted, the text read, one request; the first failure fails the run. */
export function createExtractProcessor(deps: ExtractDeps) {
  return async (parameters: ExtractPagesParameters, files: QuorvaneFile[], context: CustomProcessorContext): Promise<CustomProcessorResult> => {
    const outputs: File[] = [];
    const sources: string[] = [];
    for (const [index, file] of files.entries()) {
      if (context.isCancelled()) break;
      context.onStatus(
        runnerText('toolRunner.processingFile', 'Processing {{name}} ({{current}}/{{total}})', { name: file.name, current: index + 1, total: files.length }),
      );
      const count = await deps.pageCount(file);
      const pages = selectedPages(parameters.pageNumbers, count);
      // No page left (a text that selects nothing, pages past the end): nothing is sent.
      if (pages.length === 0) throw new NoPagesSelectedError(file.name);
      const form = formWithFiles(file);
      form.append('pageNumbers', pages.join(','));
      const answer = await deps.http.postForm(EXTRACT_ENDPOINT, form, { cancelToken: context.cancelToken });
      outputs.push(new File([answer.data], extractedName(file.name), { type: 'application/pdf', lastModified: Date.now() }));
      sources.push(file.fileId);
    }
    return { files: outputs, sourceFileIds: sources };
  };
}

const extractFailed = toolErrorMessage('extractPages.error.failed', 'Failed to extract pages');

export function extractPagesOperationConfig(deps: ExtractDeps = { pageCount: pageCountOf, http: toolHttp }): ToolOperationConfig<ExtractPagesParameters> {
  return {
    toolType: ToolType.custom,
    operationType: 'extractPages',
    endpoint: EXTRACT_ENDPOINT,
    customProcessor: createExtractProcessor(deps),
    defaultParameters: defaultExtractPagesParameters,
    // A file with no page left fails with the tool's own text, not the internal one.
    getErrorMessage: (error) => extractFailed(error instanceof NoPagesSelectedError ? null : error),
  };
}
