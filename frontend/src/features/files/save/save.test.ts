import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, type FakeBridge } from '../../../test/fakeBridge.ts';
import { createLocalFileSave, localFileSave, safeBaseName, saveDialog } from './index.ts';

describe('safe default names', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['../../etc/passwd', 'passwd'],
    ['C:\\Users\\me\\a.pdf', 'a.pdf'],
    ['..', 'document.pdf'],
    ['dir/', 'document.pdf'],
    ['a\u0000b\u0007c\u202e.pdf', 'abc.pdf'],
    ['   ', 'document.pdf'],
  ])('%j → %j', (name, safe) => expect(safeBaseName(name)).toBe(safe));

  it('shortens a long name to 255 bytes, keeping the extension', () => {
    const long = safeBaseName(`${'é'.repeat(500)}.pdf`);
    expect(new TextEncoder().encode(long).length).toBeLessThanOrEqual(255);
    expect(long.endsWith('.pdf')).toBe(true);
    expect(safeBaseName('x'.repeat(100_000)).length).toBe(255);
  });
});

describe('saving to disk', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  const pdf = () => new File([new Uint8Array([37, 80, 68, 70])], 'in.pdf', { type: 'application/pdf' });

  it('writes a file with a disk path there, as raw bytes, without a dialog', async () => {
    bridge.handle('plugin:fs|write_file', () => null);
    await expect(localFileSave.saveToDisk(pdf(), 'in.pdf', '/home/u/in.pdf')).resolves.toEqual({ status: 'saved', path: '/home/u/in.pdf' });
    const [call] = bridge.callsOf('plugin:fs|write_file');
    expect(call?.args).toMatchObject({ path: '/home/u/in.pdf' });
    expect(Array.from(call?.bytes ?? [])).toEqual([37, 80, 68, 70]);
    expect(bridge.callsOf('plugin:dialog|save')).toHaveLength(0);
  });

  it('asks with Save As (PDF filter, a safe base name) and writes to the chosen path', async () => {
    bridge.handle('plugin:dialog|save', () => '/tmp/chosen.pdf');
    bridge.handle('plugin:fs|write_file', () => null);
    await expect(localFileSave.saveToDisk(pdf(), '../evil/na\u202eme.pdf', null)).resolves.toEqual({ status: 'saved', path: '/tmp/chosen.pdf' });
    expect(bridge.callsOf('plugin:dialog|save')[0]?.args).toEqual({
      options: { title: 'Save As', defaultPath: 'name.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    expect(bridge.callsOf('plugin:fs|write_file')[0]?.args).toMatchObject({ path: '/tmp/chosen.pdf' });
  });

  it('a cancelled or unshowable dialog is a cancel and writes nothing', async () => {
    bridge.handle('plugin:dialog|save', () => null);
    await expect(localFileSave.saveToDisk(pdf(), 'a.pdf', null)).resolves.toEqual({ status: 'cancelled' });
    bridge.handle('plugin:dialog|save', () => {
      throw new CommandFailure('no display');
    });
    await expect(localFileSave.saveToDisk(pdf(), 'a.pdf', null)).resolves.toEqual({ status: 'cancelled' });
    expect(console.error).toHaveBeenCalledWith('[SaveDialog] Failed to show dialog:', 'no display');
    expect(bridge.callsOf('plugin:fs|write_file')).toHaveLength(0);
  });

  it('reports a failed write with its reason', async () => {
    bridge.handle('plugin:fs|write_file', () => {
      throw new CommandFailure('Permission denied');
    });
    await expect(localFileSave.saveToDisk(pdf(), 'a.pdf', '/ro/a.pdf')).resolves.toEqual({ status: 'failed', error: 'Permission denied' });
    expect(console.error).toHaveBeenCalledWith('[LocalFileSave] Failed to save:', 'Permission denied');
  });

  it('offers the folder of a known path and ZIP for a ZIP; the folder dialog is an open dialog for one folder', async () => {
    bridge.handle('plugin:dialog|save', () => null);
    bridge.handle('plugin:dialog|open', () => '/home/u/out');
    await createLocalFileSave().saveAs(new Uint8Array([1]), 'parts.zip', { folder: '/home/u/docs' });
    expect(bridge.callsOf('plugin:dialog|save')[0]?.args).toMatchObject({
      options: { defaultPath: '/home/u/docs/parts.zip', filters: [{ name: 'ZIP', extensions: ['zip'] }] },
    });
    await expect(saveDialog.showFolderDialog({ title: 'Save 2 files' })).resolves.toBe('/home/u/out');
    expect(bridge.callsOf('plugin:dialog|open')[0]?.args).toEqual({
      options: { title: 'Save 2 files', directory: true, multiple: false },
    });
  });
});
