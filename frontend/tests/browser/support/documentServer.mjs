// The document-server double (a Java program built with the C++ tree) run
// on a free loopback port, with its request log in a folder of its own.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const repo = path.resolve(import.meta.dirname, '../../../..');
const buildDir = path.resolve(process.env.QPDF_BUILD_DIR ?? path.join(repo, 'build/test'));
export const DOUBLE_JAR = path.join(buildDir, 'tests/doubles/document-server/quorvane-pdf-double.jar');

/**
 * Starts the double; `env` takes its QPDF_DOUBLE_* settings. Answers
 * {port, requests(), close()}; `requests()` reads the request log.
 */
export async function startDocumentServer(env = {}) {
  if (!fs.existsSync(DOUBLE_JAR)) {
    throw new Error(`${DOUBLE_JAR} is missing: build the target document_server_double (set QPDF_BUILD_DIR)`);
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-browser-double-'));
  const requestLog = path.join(folder, 'requests.jsonl');
  const childEnv = { ...process.env, ...env, QPDF_DOUBLE_REQUESTS: requestLog };
  delete childEnv.JDK_JAVA_OPTIONS;
  delete childEnv.JAVA_TOOL_OPTIONS;
  const child = spawn(
    'java',
    ['-Dserver.port=0', '-Dserver.address=127.0.0.1', `-Dlogging.file.path=${folder}`, '-jar', DOUBLE_JAR],
    { cwd: folder, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the double printed no port within 30 s:\n${output}`)), 30000);
    const onData = (chunk) => {
      output += chunk;
      const match = /running on port: (\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the double exited with ${code} before it listened:\n${output}`));
    });
  });

  return {
    port,
    requests() {
      if (!fs.existsSync(requestLog)) return [];
      return fs
        .readFileSync(requestLog, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line));
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}
