#!/usr/bin/env node
// Runs the hosted-service double as its own process:
//   node server.mjs [--port <n>] [--host <address>] [--kind hosted|selfHosted]
//                   [--cors-origin <origin>]...
// and prints "listening <port>" once it accepts connections.

import { startHostedDouble } from './hostedDouble.mjs';

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

const port = Number(option('port', '0'));
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`invalid port: ${option('port', '')}`);
  process.exit(2);
}

const kind = option('kind', 'hosted');
if (kind !== 'hosted' && kind !== 'selfHosted') {
  console.error(`invalid kind: ${kind}`);
  process.exit(2);
}
const corsOrigins = ['app://localhost'];
process.argv.forEach((argument, index) => {
  if (argument === '--cors-origin' && index + 1 < process.argv.length) corsOrigins.push(process.argv[index + 1]);
});

const double = await startHostedDouble({ port, host: option('host', '127.0.0.1'), kind, corsOrigins });
console.log(`listening ${double.port}`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    void double.close().then(() => process.exit(0));
  });
}
