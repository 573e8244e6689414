import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test/fakeBridge.ts';
import { fakeFiles } from '../../../test/fakeFiles.ts';
import { DropPairing, PAIRING_WINDOW_MS, watchWindowDrops } from './dropPairing.ts';
import { startOpenedFilesIntake } from './openedFilesIntake.ts';

const report = { name: 'report.pdf', size: 10, lastModified: 5 };

describe('drop pairing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  type Step = 'drag' | 'drop' | 'untaken' | 'queue' | `wait ${number}`;
  // sequence → what the queued file pairs with
  it.each<[string, Step[], boolean]>([
    ['drop first, then queue', ['drag', 'drop', 'queue'], true],
    ['queue during the drag, then drop', ['drag', 'queue', 'wait 300', 'drop'], true],
    ['drop then queue just inside 2 s', ['drop', `wait ${PAIRING_WINDOW_MS}`, 'queue'], true],
    ['drop then queue after 2 s', ['drop', `wait ${PAIRING_WINDOW_MS + 1}`, 'queue'], false],
    ['queue without any drag (command line)', ['queue'], false],
    ['queue during a drag whose drop never comes', ['drag', 'queue', `wait ${PAIRING_WINDOW_MS}`], false],
    ['a drop no zone took', ['drag', 'queue', 'untaken'], false],
  ])('%s', async (_name, steps, paired) => {
    const pairing = new DropPairing();
    let answer: Promise<unknown> | null = null;
    for (const step of steps) {
      if (step === 'drag') pairing.noteDragOver();
      else if (step === 'drop') pairing.noteDrop([report], true);
      else if (step === 'untaken') pairing.noteDrop([report], false);
      else if (step === 'queue') answer = pairing.pair(report.name, report.size);
      else await vi.advanceTimersByTimeAsync(Number(step.slice(5)));
    }
    await vi.advanceTimersByTimeAsync(PAIRING_WINDOW_MS);
    await expect(answer).resolves.toEqual(paired ? report : null);
  });

  it('measures the 2 s from the queueing, not from the end of a slow read', async () => {
    const pairing = new DropPairing();
    pairing.noteDragOver();
    const queuedAt = pairing.queuedNow();
    await vi.advanceTimersByTimeAsync(500);
    pairing.noteDrop([report], true);
    await vi.advanceTimersByTimeAsync(3000);
    await expect(pairing.pair(report.name, report.size, queuedAt)).resolves.toEqual(report);
  });

  it('pairs by name and size, each drop once', async () => {
    const pairing = new DropPairing();
    pairing.noteDrop([report, { ...report, name: 'other.pdf' }], true);
    await expect(pairing.pair('report.pdf', 11)).resolves.toBeNull();
    await expect(pairing.pair('report.pdf', 10)).resolves.toEqual(report);
    await expect(pairing.pair('report.pdf', 10)).resolves.toBeNull();
  });

  it('reads a window drop as taken when a zone prevented its default', async () => {
    const pairing = new DropPairing();
    const stop = watchWindowDrops(pairing, window);
    const drop = (prevent: boolean, name: string) => {
      const event = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files: [new File(['0123456789'], name)] } });
      if (prevent) document.body.addEventListener('drop', (e) => e.preventDefault(), { once: true });
      document.body.dispatchEvent(event);
    };
    drop(true, 'taken.pdf');
    drop(false, 'left.pdf');
    await vi.advanceTimersByTimeAsync(1);
    await expect(pairing.pair('taken.pdf', 10)).resolves.toMatchObject({ name: 'taken.pdf' });
    await expect(pairing.pair('left.pdf', 10)).resolves.toBeNull();
    stop();
  });
});

describe('intake with drops', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it('a dropped file the page took gets the queued path instead of opening twice; others open', async () => {
    const files = fakeFiles();
    const pairing = new DropPairing();
    bridge.handle('pop_opened_files', () => []);
    bridge.handle('plugin:fs|read_file', (args) => new TextEncoder().encode(String(args.path).endsWith('a.pdf') ? 'AAAA' : 'BBBBBB'));
    const intake = startOpenedFilesIntake(files, { pairing, target: null });
    await intake.ready;

    // The page's drop zone took a.pdf (4 bytes) and added it.
    const dropped = new File(['AAAA'], 'a.pdf', { lastModified: 7 });
    pairing.noteDrop([dropped], true);
    const [record] = await files.addFiles([dropped]);

    bridge.handle('pop_opened_files', () => ['/home/u/a.pdf', '/home/u/b.pdf']);
    bridge.emit('files-changed');
    await vi.waitFor(() => expect(files.records).toHaveLength(2));
    expect(files.records.map((r) => [r.name, r.localFilePath])).toEqual([
      ['a.pdf', '/home/u/a.pdf'],
      ['b.pdf', '/home/u/b.pdf'],
    ]);
    expect(files.records[0]!.id).toBe(record!.id);
    intake.stop();
  });
});
