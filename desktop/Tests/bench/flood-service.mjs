// The flood benchmark's local service, installed as runtime/bin/node of a
// copied app folder behind a "#!<real node>" line. It plays
// runtime/bin/flood-scenario.json:
//   {"record": file, "unit": base64, "lead": base64, "bytes": n, "when": "before"|"after"}
// writing `lead` once and then `unit` over and over, `bytes` in all, on
// SIGUSR1: either before it listens and prints its address, or (the signal
// coming after its start page was requested) after it. It records JSON lines: listening, request (path), flood-start,
// flood-end, with times.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';

const scenario = JSON.parse(fs.readFileSync(path.join(path.dirname(process.argv[1]), 'flood-scenario.json'), 'utf8'));
const record = (entry) => fs.appendFileSync(scenario.record, `${JSON.stringify({ ...entry, at: Date.now() })}\n`);

const parent = Number(process.env.MAROVEL_DESKTOP_PARENT_PID);
setInterval(() => {
  try {
    process.kill(parent, 0);
  } catch {
    process.exit(0);
  }
}, 200).unref();

function flood() {
  const unit = Buffer.from(scenario.unit, 'base64');
  const block = Buffer.concat(Array.from({ length: Math.max(1, Math.floor((1 << 20) / unit.length)) }, () => unit));
  record({ event: 'flood-start' });
  fs.writeSync(1, Buffer.from(scenario.lead ?? '', 'base64'));
  for (let left = scenario.bytes; left > 0; left -= block.length) {
    const chunk = left >= block.length ? block : block.subarray(0, left);
    for (let done = 0; done < chunk.length;) {
      try {
        done += fs.writeSync(1, chunk, done, chunk.length - done);
      } catch (error) {
        if (error.code === 'EPIPE') process.exit(0);
        if (error.code !== 'EAGAIN') throw error;
      }
    }
  }
  record({ event: 'flood-end' });
}

// A signal handler alone does not keep Node running.
const alive = setInterval(() => {}, 1 << 30);
const go = new Promise((resolve) => process.on('SIGUSR1', resolve));
record({ event: 'start', pid: process.pid });
const server = http.createServer((req, res) => {
  record({ event: 'request', path: req.url });
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><title>Flood workspace</title><h1>Flood workspace</h1><p>${req.url}</p>`);
});

if (process.argv.includes('--flood-only')) {
  // (no SIGUSR1 here: the parent got it)
  flood();
  process.exit(0);
}
if (scenario.when === 'before') {
  await go;
  flood();
} else {
  // The server must go on answering: a second process floods the same pipe.
  go.then(() => spawn(process.execPath, [process.argv[1], '--flood-only'], { stdio: ['ignore', 'inherit', 'inherit'] }));
}
server.listen(0, '127.0.0.1', () => {
  const address = `http://127.0.0.1:${server.address().port}`;
  record({ event: 'listening', address });
  fs.writeSync(1, `\n${address}\n`);
});
