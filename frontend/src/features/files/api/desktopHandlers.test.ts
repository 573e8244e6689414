import type { TFunction } from 'i18next';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test/fakeBridge.ts';
import { fakeFiles, scriptedSave } from '../../../test/fakeFiles.ts';
import type { SaveResult } from './desktopFiles.ts';
import { fileOfBytes } from './builders.ts';
import { createCloseGuard } from './closeGuard.ts';
import { fileNameOfPath, fileOpenService } from './fileOpenService.ts';
import { startOpenedFilesIntake } from './openedFilesIntake.ts';
import { installSaveShortcut, saveFilesToDisk } from './saveShortcut.ts';

// Labels come back as their keys so the dialog's answer can name a button.
const t = ((key: string, values?: Record<string, unknown>) =>
  values ? `${key} ${JSON.stringify(values)}` : key) as unknown as TFunction;

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe('file open service', () => {
  it.each([
    ['getOpenedFiles', () => fileOpenService.getOpenedFiles(), []],
    ['readFileAsArrayBuffer', () => fileOpenService.readFileAsArrayBuffer('/a.pdf'), null],
  ])('%s answers its fallback when the command fails', async (_name, call, fallback) => {
    await expect(call()).resolves.toEqual(fallback);
  });

  it.each([
    ['/home/a/report.pdf', 'report.pdf'],
    ['C:\\Users\\a\\scan.png', 'scan.png'],
    ['/home/a/', 'opened-file.pdf'],
  ])('the file name of %s is %s', (path, name) => {
    expect(fileNameOfPath(path)).toBe(name);
  });
});

describe('opened-files intake', () => {
  it('takes the queue at start and on files-changed, as PDFs with their disk paths', async () => {
    const queue = [['/home/u/a.pdf', '/home/u/b.pdf']];
    bridge.handle('pop_opened_files', () => queue.shift() ?? []);
    bridge.handle('plugin:fs|read_file', (args) => {
      if (args.path === '/gone.pdf') throw new Error('No such file');
      return new TextEncoder().encode(`bytes of ${String(args.path)}`);
    });
    const files = fakeFiles();
    const intake = startOpenedFilesIntake(files, { target: null });
    await intake.ready;
    expect(files.records.map((r) => [r.name, r.localFilePath])).toEqual([
      ['a.pdf', '/home/u/a.pdf'],
      ['b.pdf', '/home/u/b.pdf'],
    ]);

    const first = files.getFile(files.records[0]!.id)!;
    expect([first.type, first.size, await first.text()]).toEqual(['application/pdf', 'bytes of /home/u/a.pdf'.length, 'bytes of /home/u/a.pdf']);

    // Files are typed by their extension.
    queue.push(['/drop/photo.png', '/gone.pdf', '/drop/Docs.ZIP']);
    bridge.emit('files-changed');
    await vi.waitFor(() => expect(files.records).toHaveLength(4));
    const [png, zip] = files.records.slice(2);
    expect([png!.name, png!.localFilePath, files.getFile(png!.id)?.type]).toEqual(['photo.png', '/drop/photo.png', 'image/png']);
    expect(files.getFile(zip!.id)?.type).toBe('application/zip');

    intake.stop();
    expect(bridge.listenerCount('files-changed')).toBe(0);
  });
});

describe('a file of bytes in the page', () => {
  it('keeps its size and bytes once the bytes it was made of are handed over', async () => {
    const bytes = new TextEncoder().encode('%PDF-1.7 handed over').buffer;
    const file = fileOfBytes(bytes, 'a.pdf', { type: 'application/pdf' });
    structuredClone(bytes, { transfer: [bytes] });
    expect(bytes.byteLength).toBe(0);
    expect([file.name, file.type, file.size, await file.text()]).toEqual(['a.pdf', 'application/pdf', 20, '%PDF-1.7 handed over']);
    expect(file.slice(9).size).toBe(11);
  });
});

describe('close guard', () => {
  function guard(files = fakeFiles(), save = scriptedSave(), dialogAnswer = 'confirmCloseSave') {
    bridge.handle('plugin:dialog|message', () => dialogAnswer);
    bridge.handle('plugin:window|destroy', () => null);
    return { files, save, guard: createCloseGuard({ port: files, save, t }) };
  }
  const destroyed = () => bridge.callsOf('plugin:window|destroy').length;
  const dialogs = () => bridge.callsOf('plugin:dialog|message').map((call) => call.args);

  it('destroys the window at once when nothing is unsaved', async () => {
    const { files, guard: g } = guard();
    files.open('clean.pdf');
    await g.onCloseRequested();
    expect(dialogs()).toEqual([]);
    expect(bridge.callsOf('plugin:window|destroy')[0]?.args).toEqual({ label: 'main' });
  });

  it.each([
    ['confirmCloseDiscard', 1, 0],
    ['confirmCloseCancel', 0, 0],
    ['something else', 0, 0],
    ['confirmCloseSave', 1, 2],
  ])('answer %s: %i destroy, %i saves', async (answer, destroys, saves) => {
    const { files, save, guard: g } = guard(fakeFiles(), scriptedSave(), answer);
    files.open('one.pdf', { dirty: true, path: '/one.pdf' });
    files.open('two.pdf', { dirty: true });
    await g.onCloseRequested();
    expect(dialogs()[0]).toMatchObject({
      title: 'confirmCloseUnsaved',
      kind: 'warning',
      message: 'confirmCloseUnsavedList {"count":2,"plural":"s"}\n\n• one.pdf\n• two.pdf',
    });
    expect(destroyed()).toBe(destroys);
    expect(save.saveToDisk).toHaveBeenCalledTimes(saves);
  });

  it('keeps the window open when Save As is cancelled, after saving the files before it', async () => {
    const { files, save, guard: g } = guard(fakeFiles(), scriptedSave({ status: 'saved', path: '/one.pdf' }, { status: 'cancelled' }));
    const one = files.open('one.pdf', { dirty: true, path: '/one.pdf' });
    const two = files.open('two.pdf', { dirty: true });
    await g.onCloseRequested();
    expect(save.saveToDisk.mock.calls.map((call) => call[2])).toEqual(['/one.pdf', null]);
    expect([one.isDirty, two.isDirty]).toEqual([false, true]);
    expect(destroyed()).toBe(0);
    expect(g.isUnderWay()).toBe(false);
  });

  it('reports failed saves (including a file that is gone) and stays open', async () => {
    const { files, guard: g } = guard(fakeFiles(), scriptedSave({ status: 'failed', error: 'disk full' }));
    files.open('one.pdf', { dirty: true, path: '/one.pdf' });
    files.open('gone.pdf', { dirty: true, gone: true });
    await g.onCloseRequested();
    expect(dialogs()[1]).toMatchObject({ kind: 'error', title: 'confirmCloseSaveFailedTitle', message: 'confirmCloseSaveFailed {"count":2,"plural":"s"}' });
    expect(destroyed()).toBe(0);
  });

  it('opens one dialog however often the close is requested while it is under way', async () => {
    let answer!: (label: string) => void;
    bridge.handle('plugin:dialog|message', () => new Promise<string>((resolve) => (answer = resolve)));
    bridge.handle('plugin:window|destroy', () => null);
    const files = fakeFiles();
    files.open('one.pdf', { dirty: true });
    const g = createCloseGuard({ port: files, save: scriptedSave(), t });
    const first = g.onCloseRequested();
    await vi.waitFor(() => expect(answer).toBeDefined());
    await g.onCloseRequested();
    answer('confirmCloseDiscard');
    await first;
    expect(bridge.callsOf('plugin:dialog|message')).toHaveLength(1);
    expect(destroyed()).toBe(1);
  });

  it('clears the mark when destroying fails, so the user can try again', async () => {
    const files = fakeFiles();
    bridge.handle('plugin:window|destroy', () => {
      throw new Error('no window');
    });
    const g = createCloseGuard({ port: files, save: scriptedSave(), t });
    await g.onCloseRequested();
    expect(console.warn).toHaveBeenCalledWith('[exit-warning] destroy failed', 'no window');
    expect(g.isUnderWay()).toBe(false);
  });
});

describe('save shortcut', () => {
  it.each([
    ['nothing open', [], [], []],
    ['one selected of three', ['a', 'b', 'c'], [1], ['b']],
    ['no selection saves all', ['a', 'b'], [], ['a', 'b']],
  ])('%s', async (_name, names, selected, saved) => {
    const files = fakeFiles();
    const records = names.map((name) => files.open(name));
    files.selection = selected.map((index) => records[index]!.id);
    const save = scriptedSave();
    await saveFilesToDisk(files, save);
    expect(save.saveToDisk.mock.calls.map((call) => call[1])).toEqual(saved);
  });

  it('goes on after a cancel or failure and marks saved files clean', async () => {
    const files = fakeFiles();
    const [a, b, c] = ['a', 'b', 'c'].map((name) => files.open(name, { dirty: true }));
    await saveFilesToDisk(files, scriptedSave({ status: 'cancelled' }, { status: 'failed', error: 'denied' }, { status: 'saved', path: '/c' }));
    expect([a!.isDirty, b!.isDirty, c!.isDirty, c!.localFilePath]).toEqual([true, true, false, '/c']);
    expect(console.error).toHaveBeenCalledWith('Failed to save b:', 'denied');
  });

  it('saves nothing more on key repeat or while a save is under way, and saves again once it ended', async () => {
    const files = fakeFiles();
    files.open('a');
    let finish!: (result: SaveResult) => void;
    const saveToDisk = vi.fn(() => new Promise<SaveResult>((resolve) => (finish = resolve)));
    const remove = installSaveShortcut(files, { saveToDisk });
    const press = (repeat = false) => {
      const event = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, repeat, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press()).toBe(true);
    expect([press(true), press(), press(true)]).toEqual([true, true, true]);
    expect(saveToDisk).toHaveBeenCalledTimes(1);
    finish({ status: 'saved', path: '/a' });
    await vi.waitFor(() => expect(files.records[0]!.isDirty).toBe(false));
    await vi.waitFor(() => {
      press();
      expect(saveToDisk).toHaveBeenCalledTimes(2);
    });
    remove();
  });

  it.each([
    [{ key: 's', ctrlKey: true }, 1],
    [{ key: 's', metaKey: true }, 1],
    [{ key: 'S', ctrlKey: true, shiftKey: true }, 0],
    [{ key: 's' }, 0],
  ])('key %o saves %i time(s)', (init, count) => {
    const files = fakeFiles();
    files.open('a');
    const save = scriptedSave();
    const remove = installSaveShortcut(files, save);
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
    window.dispatchEvent(event);
    remove();
    expect(save.saveToDisk).toHaveBeenCalledTimes(count);
    expect(event.defaultPrevented).toBe(count === 1);
  });
});
