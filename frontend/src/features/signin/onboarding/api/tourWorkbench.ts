// The tour borrows the workbench: it puts the user's open files aside, shows
// a sample, and afterwards gives the same records back (ids, versions,
// history) and deletes only what it added.

import type { FileId, QuorvaneFileStub } from '../../../files/index.ts';

/** What the tour needs of the file context. */
export interface TourFilePort {
  getQuorvaneFileStubs(): QuorvaneFileStub[];
  removeFiles(ids: FileId[], deleteFromStore?: boolean): Promise<void>;
  addQuorvaneFileStubs(stubs: QuorvaneFileStub[]): Promise<unknown>;
}

/** A record as it is put back: pictures made for the closed file were freed with it and are made again. */
function reopenable(stub: QuorvaneFileStub): QuorvaneFileStub {
  const copy: QuorvaneFileStub = { ...stub };
  if (copy.thumbnailUrl?.startsWith('blob:')) delete copy.thumbnailUrl;
  delete copy.processedFile;
  return copy;
}

export class WorkbenchSnapshot {
  private saved: QuorvaneFileStub[] | null = null;

  get isSaved(): boolean {
    return this.saved !== null;
  }

  /** Remembers the open files and closes them (they stay in storage). A second save before the restore keeps the first. */
  async save(files: TourFilePort): Promise<void> {
    if (this.saved !== null) return;
    const open = files.getQuorvaneFileStubs();
    this.saved = open.map((stub) => ({ ...stub }));
    if (open.length > 0) await files.removeFiles(open.map((stub) => stub.id), false);
  }

  /** Closes everything, deletes from storage what the tour added, and reopens the remembered records. */
  async restore(files: TourFilePort): Promise<void> {
    const saved = this.saved ?? [];
    this.saved = null;
    const keep = new Set(saved.map((stub) => stub.id));
    const open = files.getQuorvaneFileStubs();
    const added = open.filter((stub) => !keep.has(stub.id)).map((stub) => stub.id);
    const reopened = open.filter((stub) => keep.has(stub.id)).map((stub) => stub.id);
    if (added.length > 0) await files.removeFiles(added, true);
    if (reopened.length > 0) await files.removeFiles(reopened, false);
    if (saved.length > 0) await files.addQuorvaneFileStubs(saved.map(reopenable));
  }
}

export interface WaitOptions {
  timeoutMs: number;
  intervalMs: number;
  /** Also wait until the element has a client rectangle. */
  visible?: boolean;
}

export interface WaitDeps {
  query: (selector: string) => Element | null;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

const defaultWaitDeps: WaitDeps = {
  query: (selector) => document.querySelector(selector),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
};

/** Polls for an element until it is there (and, in the visible variant, laid out) or the limit passes. Never fails. */
export async function waitForElement(selector: string, options: WaitOptions, deps: WaitDeps = defaultWaitDeps): Promise<boolean> {
  const deadline = deps.now() + options.timeoutMs;
  const found = () => {
    const element = deps.query(selector);
    return !!element && (!options.visible || element.getClientRects().length > 0);
  };
  let ok = found();
  while (!ok && deps.now() < deadline) {
    await deps.sleep(options.intervalMs);
    ok = found();
  }
  return ok;
}
