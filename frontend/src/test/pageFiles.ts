/// <reference types="node" />
// Serves the web UI's public files from disk, as the page's origin does.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// Tests run from the frontend folder.
export const PUBLIC = resolve(process.cwd(), 'public') + '/';
export const SOURCES = resolve(process.cwd(), 'src') + '/';

export function publicFile(path: string): string {
  return readFileSync(PUBLIC + path.replace(/^\//, ''), 'utf8');
}

export async function servePublic(url: string): Promise<Response> {
  try {
    return new Response(publicFile(url), { status: 200 });
  } catch {
    return new Response('missing', { status: 404 });
  }
}
