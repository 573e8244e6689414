// Small helpers the tools' form builders share.

import { errorTextOf } from './responses.ts';
import { runnerText } from './texts.ts';

export const boolText = (value: boolean): string => (value ? 'true' : 'false');

/** A number as the server reads it: plain decimal text ("99.9", "5"). */
export const numberText = (value: number): string => (Number.isFinite(value) ? String(value) : '0');

/** A form with the file (or files) first, under `fileInput`. */
export function formWithFiles(files: File | File[]): FormData {
  const form = new FormData();
  for (const file of Array.isArray(files) ? files : [files]) form.append('fileInput', file, file.name);
  return form;
}

/** A tool's error text: the server's answer body when it is text, else the tool's own text. */
export function toolErrorMessage(key: string, english: string): (error: unknown) => Promise<string> {
  return (error) => errorTextOf(error, runnerText(key, english));
}
