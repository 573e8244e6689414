// The built web UI in chromium against the document-server double: an
// encrypted PDF handed over by the shell asks for its password; wrong
// passwords and unusable answers leave it locked with a message; the right
// one replaces it by its unlocked version 2.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument } from 'pdf-lib';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startDocumentServer } from './support/documentServer.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const PASSWORD = 'open sesame';
const LOCKED_PATH = '/home/user/Locked Report.pdf';

async function encryptedFixture() {
  const doc = await PDFDocument.create();
  doc.addPage([300, 400]);
  doc.addPage([400, 300]);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-unlock-'));
  const plain = path.join(folder, 'plain.pdf');
  const locked = path.join(folder, 'locked.pdf');
  fs.writeFileSync(plain, await doc.save());
  execFileSync('qpdf', ['--encrypt', PASSWORD, 'owner', '256', '--', plain, locked]);
  const bytes = fs.readFileSync(locked);
  fs.rmSync(folder, { recursive: true, force: true });
  return bytes;
}

describe('unlocking against the document server', { timeout: 120000 }, () => {
  let browser, site, server, shell, opened, locked;

  before(async () => {
    locked = await encryptedFixture();
    [browser, site, server] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), startDocumentServer()]);
    shell = new TestShell({ backendPort: server.port });
    const queue = [[LOCKED_PATH]];
    shell.handle('pop_opened_files', () => queue.shift() ?? []);
    shell.handle('plugin:fs|read_file', ({ path: asked }) => {
      if (asked !== LOCKED_PATH) throw new Error('No such file');
      return new Uint8Array(locked);
    });
    opened = await openWebUi(browser, site, shell);
  });
  after(async () => {
    await opened?.context.close();
    await browser?.close();
    await site?.close();
    await server?.close();
  });

  const context = () => `page log:\n${opened.log.join('\n')}`;
  const field = () => opened.page.getByLabel('PDF password');
  const removals = () => server.requests().filter((r) => r.path === '/api/v1/security/remove-password');

  async function submit(password) {
    await field().fill(password);
    await field().press('Enter');
  }

  test('the prompt names the file', async () => {
    await opened.page.getByText('Remove password to continue').waitFor({ timeout: 30000 }).catch((error) => {
      error.message += `\n${context()}`;
      throw error;
    });
    assert.equal(await opened.page.getByTestId('unlock-file-name').textContent(), 'Locked Report.pdf');
  });

  test('a wrong password and unusable answers leave the file locked with a message', async () => {
    await submit('wrong');
    await opened.page.getByText('Incorrect password').waitFor();
    assert.equal(await field().inputValue(), 'wrong');

    for (const [scripted, message] of [
      ['html', 'Password removal did not produce a PDF.'],
      ['empty', 'Password removal did not produce a file.'],
      ['encrypted', 'The file returned still needs a password.'],
      ['unavailable', 'The server is busy.'],
    ]) {
      const answer = await fetch(`http://127.0.0.1:${server.port}/__double/remove-password`, { method: 'POST', body: scripted });
      assert.equal(answer.status, 204);
      await submit(PASSWORD);
      await opened.page.getByRole('alert').filter({ hasText: message }).waitFor();
    }
    assert.deepEqual(await opened.page.getByTestId('open-file-meta').allTextContents(), ['v1']);
    assert.equal(removals().length, 5);
  });

  test('the right password replaces the file by version 2', async () => {
    await submit(`  ${PASSWORD}  `);
    await opened.page.getByTestId('open-file-meta').filter({ hasText: /^v2/ }).waitFor();
    await field().waitFor({ state: 'detached' });
    assert.deepEqual(await opened.page.getByTestId('open-file-name').allTextContents(), ['Locked Report.pdf']);
    assert.equal(await opened.page.getByTestId('unlock-button').count(), 0);
    const last = removals().at(-1);
    // The double masks passwords in its log; the unlocked version 2 shows that it arrived.
    assert.deepEqual(
      last.form.map(({ name, fileName, size, value }) => ({ name, fileName, size, value })),
      [
        { name: 'fileInput', fileName: 'Locked Report.pdf', size: locked.length, value: undefined },
        { name: 'password', fileName: undefined, size: undefined, value: '***' },
      ],
    );
    assert.ok(!opened.log.some((line) => line.includes(PASSWORD)), context());
  });
});
