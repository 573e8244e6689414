// The scanner session's two calls, with the webview's own HTTP relative to
// the page's origin, and the turning of images into upload files.

import { packingProgress, scanFileName, sessionCheckResult, uploadPath, validationPath, type SessionCheck } from './scannerRules.ts';

type Fetch = typeof fetch;

export async function checkSession(sessionId: string, send: Fetch = fetch): Promise<SessionCheck> {
  let response: Response;
  let body: string;
  try {
    response = await send(validationPath(sessionId), { method: 'GET' });
    body = await response.text();
  } catch {
    return sessionCheckResult(null, false, '');
  }
  return sessionCheckResult(response.status, response.ok, body);
}

/** The bytes of a base64 data URL of an image, as a JPEG upload file; throws on anything else. */
export function dataUrlToFile(dataUrl: string, name: string): File {
  const match = /^data:(image\/[a-z0-9.+-]+);base64,([A-Za-z0-9+/=\s]*)$/i.exec(dataUrl);
  if (!match) throw new Error('not an image data URL');
  const text = atob((match[2] ?? '').replace(/\s/g, ''));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new File([bytes], name, { type: 'image/jpeg' });
}

/**
 * Sends `images` (data URLs, in order) to the session as one form, one part
 * "files" each. `onProgress` gets the packing's progress; throws when the
 * server did not take them.
 */
export async function uploadScans(
  sessionId: string,
  images: readonly string[],
  onProgress: (percent: number) => void,
  { send = fetch, now = Date.now }: { send?: Fetch; now?: () => number } = {},
): Promise<void> {
  const form = new FormData();
  images.forEach((image, index) => {
    form.append('files', dataUrlToFile(image, scanFileName(now(), index)));
    onProgress(packingProgress(index, images.length));
  });
  const response = await send(uploadPath(sessionId), { method: 'POST', body: form });
  if (!response.ok) throw new Error(`upload refused with ${response.status}`);
}
