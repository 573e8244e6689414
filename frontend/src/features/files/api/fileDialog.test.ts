import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, uninstallFakeBridge, type FakeBridge } from '../../../test/fakeBridge.ts';
import { fileDialog, typeOfName } from './fileDialog.ts';
import { pendingFilePathMappings } from './pendingFilePathMappings.ts';

describe('native open dialog', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    pendingFilePathMappings.clear();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['a.pdf', 'application/pdf'],
    ['REPORT.PDF', 'application/pdf'],
    ['Mixed.Pdf', 'application/pdf'],
    ['scan.png', ''],
    ['pdf', ''],
  ])('%s is typed %j', (name, type) => expect(typeOfName(name)).toBe(type));

  it('reads the chosen files, skips unreadable ones and remembers each path by quick key', async () => {
    bridge.handle('plugin:dialog|open', () => ['/d/REPORT.PDF', '/d/gone.pdf', '/d/x.png']);
    bridge.handle('plugin:fs|read_file', (args) => {
      if (args.path === '/d/gone.pdf') throw new CommandFailure('No such file');
      return new Uint8Array([1, 2, 3]);
    });
    const files = await fileDialog.pickFiles();
    expect(files.map((file) => [file.name, file.type])).toEqual([
      ['REPORT.PDF', 'application/pdf'],
      ['x.png', ''],
    ]);
    expect([...pendingFilePathMappings.values()]).toEqual(['/d/REPORT.PDF', '/d/x.png']);
    expect(bridge.callsOf('plugin:dialog|open')[0]?.args).toMatchObject({ options: { multiple: true, filters: [{ name: 'Documents' }] } });
    expect(console.error).toHaveBeenCalledWith('[FileDialog] Failed to read /d/gone.pdf:', 'No such file');
  });

  it('a cancel gets nothing and no fallback; a dialog that cannot be shown uses the fallback', async () => {
    const fallback = vi.fn();
    bridge.handle('plugin:dialog|open', () => null);
    await expect(fileDialog.pickFiles({ fallback })).resolves.toEqual([]);
    expect(fallback).not.toHaveBeenCalled();
    uninstallFakeBridge();
    await expect(fileDialog.pickFiles({ fallback })).resolves.toEqual([]);
    expect(fallback).toHaveBeenCalledTimes(1);
  });
});
