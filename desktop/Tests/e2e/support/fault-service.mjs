// A scripted fake local service for the fault scenarios (faults*.test.mjs).
// Installed as runtime/bin/node of a copied app folder, behind a
// "#!<real node>" line, so the host starts it as it would start Node.js.
// It plays the steps of runtime/bin/fault-scenario.json and records what
// happened as JSON lines:
//
//   {"record": "/abs/file.jsonl", "ignoreSigterm": false, "watchParent": true,
//    "steps": [
//     {"print": "text"}               write to standard output
//     {"flood": 1073741824}           that many bytes of log lines, in a tight
//                                     loop of blocking writes
//     {"floodAside": 1073741824}      the same from a worker thread, so that
//                                     the server keeps answering meanwhile
//     {"listen": true, "announce": "before {address} after"}
//                                     serve on 127.0.0.1 port 0, then print
//                                     the announcement ({address} is the
//                                     service's own; default "{address}\n")
//     {"fillTail": 2000, "keep": "{address}\n"}
//                                     print filler such that the last 2000
//                                     characters printed hold `keep` (printed
//                                     just before) in full and only the last
//                                     ten characters of what came before it
//     {"waitRequest": "/app/train"}   until a request for that path came
//     {"waitSignal": "SIGUSR1"}       until that signal came
//     {"exit": 3}                     end with that status
//   ]}
//
// Its pages: every path gives a small page titled "Fault workspace" (with
// download frames on one of them, see `downloads` below).
//
// Downloads cut short: with "cuts": {"page": "/app/train", "files": [
//   {"name": "a.bin", "mode": "length" | "chunked" | "close" | "hold",
//    "bytes": 200000}]}, that page holds a frame per file fetching
// /cut/<name>, which sends an attachment of `bytes` bytes but only half of
// them: with its Content-Length then a hang-up ("length"), chunked then a
// hang-up ("chunked"), without a length and ending the connection ("close"),
// or with its Content-Length and then nothing more until the service ends
// ("hold"). Each is recorded as "cut-sent" once its half has gone out.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Worker } from 'node:worker_threads';

const self = process.argv[1];
const scenario = JSON.parse(fs.readFileSync(path.join(path.dirname(self), 'fault-scenario.json'), 'utf8'));

function record(entry) {
  fs.appendFileSync(scenario.record, `${JSON.stringify({ ...entry, at: Date.now() })}\n`);
}

record({ event: 'start', pid: process.pid, env: { ...process.env }, argv: process.argv.slice(1) });

// --- signals -------------------------------------------------------------------

const signalWaiters = new Map();
const signalsSeen = new Set();
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP', 'SIGUSR1', 'SIGUSR2']) {
  process.on(signal, () => {
    record({ event: 'signal', signal });
    signalsSeen.add(signal);
    for (const resolve of signalWaiters.get(signal) ?? []) resolve();
    signalWaiters.delete(signal);
    if (signal === 'SIGTERM' && scenario.ignoreSigterm) return;
    if (['SIGTERM', 'SIGINT', 'SIGHUP'].includes(signal)) process.exit(0);
  });
}
function waitSignal(signal) {
  if (signalsSeen.has(signal)) return Promise.resolve();
  // Signal handlers alone do not keep Node running.
  const alive = setInterval(() => {}, 1 << 30);
  return new Promise((resolve) => {
    signalWaiters.set(signal, [...(signalWaiters.get(signal) ?? []), () => {
      clearInterval(alive);
      resolve();
    }]);
  });
}

// A fake service must not outlive the host that started it, unless the
// scenario says so ("watchParent": false); the test then ends it.
const parentPid = Number(process.env.MAROVEL_DESKTOP_PARENT_PID);
if (scenario.watchParent !== false && Number.isInteger(parentPid) && parentPid > 0) {
  setInterval(() => {
    try {
      process.kill(parentPid, 0);
    } catch (error) {
      if (error.code !== 'EPERM') process.exit(0);
    }
  }, 200).unref();
}

// --- output --------------------------------------------------------------------

function writeAll(fd, buffer) {
  for (let done = 0; done < buffer.length;) {
    try {
      done += fs.writeSync(fd, buffer, done, buffer.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

// Log lines, 64 bytes each, a megabyte per write.
const FLOOD_CODE = `
const fs = require('node:fs');
const { workerData } = require('node:worker_threads');
const line = 'service log line: nothing to see here, just a lot of output....\\n';
const block = Buffer.from(line.repeat(Math.floor((1 << 20) / line.length)));
let left = workerData;
while (left > 0) {
  const chunk = left >= block.length ? block : block.subarray(0, left);
  for (let done = 0; done < chunk.length;) {
    try { done += fs.writeSync(1, chunk, done, chunk.length - done); }
    catch (error) {
      if (error.code === 'EPIPE') process.exit(0); // the host is gone: stop printing
      if (error.code !== 'EAGAIN') throw error;
    }
  }
  left -= chunk.length;
}
`;

function floodAside(bytes) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(FLOOD_CODE, { eval: true, workerData: bytes, stdout: false });
    worker.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`flood worker exited ${code}`))));
    worker.on('error', reject);
  });
}

function floodHere(bytes) {
  const line = 'service log line: nothing to see here, just a lot of output....\n';
  const block = Buffer.from(line.repeat(Math.floor((1 << 20) / line.length)));
  for (let left = bytes; left > 0; left -= block.length) {
    writeAll(1, left >= block.length ? block : block.subarray(0, left));
  }
}

// --- the server ------------------------------------------------------------------

const requests = [];
const requestWaiters = [];
let address = null;

const page = (title, body) => `<!doctype html><html lang="en"><meta charset="utf-8"><title>${title}</title>${body}</html>`;

// Downloads: the page `downloads.page` holds `downloads.together` frames
// that each fetch /attachment/<downloads.name>. The service holds every such
// request until all are in; then the "user" makes `downloads.userFiles` in
// the Downloads folder, the headers of all downloads go out at once, and
// while the host decides where they go the user keeps taking the numbered
// names of `downloads.race` ({base, ext, from}), one every millisecond and
// each only if it is still free, until the host has reserved a name of its
// own for every download. Then the bodies end.
const downloads = scenario.downloads ?? null;
const heldDownloads = [];
const userNames = new Set();
function takeName(name, content) {
  const file = path.join(process.env.HOME, 'Downloads', name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  try {
    fs.writeFileSync(file, content, { flag: 'wx' });
    userNames.add(name);
    record({ event: 'user-file', name, content });
  } catch (error) {
    record({ event: 'user-file-refused', name, code: error.code });
  }
}
function hostReservations() {
  const folder = path.join(process.env.HOME, 'Downloads');
  return fs.readdirSync(folder).filter((n) => !userNames.has(n) && !n.endsWith('.wkdownload'));
}
function releaseDownloads() {
  for (const user of downloads.userFiles ?? []) takeName(user.name, user.content);
  for (const [i, { res, name }] of heldDownloads.entries()) {
    res.writeHead(200, {
      'Content-Type': 'audio/wav',
      'Content-Disposition': `attachment; filename="${name}"`,
    });
    // Past the web view's content sniffing, so that it decides now.
    const head = `download ${i + 1} of ${heldDownloads.length}: ${'a'.repeat(4096)}\n`;
    heldDownloads[i].body = head;
    res.write(head);
  }
  const { base, ext, from } = downloads.race;
  let n = from;
  const next = () => {
    if (hostReservations().length >= heldDownloads.length || n > from + 2000) {
      record({ event: 'race-over', reserved: hostReservations(), lastTried: n - 1 });
      for (const [i, held] of heldDownloads.entries()) {
        const tail = `end of download ${i + 1}\n`;
        held.res.end(tail);
        record({ event: 'download-body', body: held.body + tail });
      }
      record({ event: 'downloads-sent', count: heldDownloads.length });
      return;
    }
    takeName(`${base}-${n}${ext}`, `the user's own ${base}-${n}${ext}`);
    n += 1;
    setTimeout(next, 1);
  };
  next();
}

const cuts = scenario.cuts ?? null;
function serveCut(req, res, name) {
  const file = cuts.files.find((f) => f.name === name);
  const half = Buffer.alloc(Math.floor(file.bytes / 2), 0x61);
  const headers = { 'Content-Type': 'application/octet-stream', 'Content-Disposition': `attachment; filename="${name}"` };
  if (file.mode === 'length' || file.mode === 'hold') headers['Content-Length'] = String(file.bytes);
  if (file.mode === 'close') headers.Connection = 'close';
  res.writeHead(200, headers);
  res.write(half, () => {
    record({ event: 'cut-sent', name, mode: file.mode, bytes: half.length });
    if (file.mode === 'length' || file.mode === 'chunked') setTimeout(() => res.socket.destroy(), 200);
    else if (file.mode === 'close') res.end();
    // "hold": nothing more until the process ends.
  });
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  requests.push(url.pathname);
  record({ event: 'request', path: url.pathname });
  for (const waiter of requestWaiters.splice(0)) waiter();
  if (downloads && url.pathname.startsWith('/attachment/')) {
    heldDownloads.push({ res, name: decodeURIComponent(url.pathname.slice('/attachment/'.length)) });
    if (heldDownloads.length === downloads.together) releaseDownloads();
    return;
  }
  if (cuts && url.pathname.startsWith('/cut/')) {
    serveCut(req, res, decodeURIComponent(url.pathname.slice('/cut/'.length)));
    return;
  }
  if (url.pathname === '/favicon.ico') {
    res.writeHead(404);
    res.end();
    return;
  }
  let frames = downloads && downloads.page === url.pathname
    ? Array.from({ length: downloads.together },
      () => `<iframe src="/attachment/${encodeURIComponent(downloads.name)}"></iframe>`).join('')
    : '';
  if (cuts && cuts.page === url.pathname) {
    frames += cuts.files.map((f) => `<iframe src="/cut/${encodeURIComponent(f.name)}"></iframe>`).join('');
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(page('Fault workspace', `<h1>Fault workspace</h1><p>${url.pathname}</p>${frames}`));
});

function waitRequest(pathname) {
  return new Promise((resolve) => {
    const check = () => {
      if (requests.includes(pathname)) resolve();
      else requestWaiters.push(check);
    };
    check();
  });
}

// --- the steps ---------------------------------------------------------------------

for (const step of scenario.steps ?? []) {
  if ('print' in step) writeAll(1, Buffer.from(step.print));
  else if ('flood' in step) {
    floodHere(step.flood);
    record({ event: 'flooded', bytes: step.flood });
  } else if ('floodAside' in step) {
    await floodAside(step.floodAside);
    record({ event: 'flooded', bytes: step.floodAside });
  } else if ('listen' in step) {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    address = `http://127.0.0.1:${server.address().port}`;
    record({ event: 'listening', address });
    writeAll(1, Buffer.from((step.announce ?? '{address}\n').replaceAll('{address}', address)));
  } else if ('fillTail' in step) {
    const keep = step.keep.replaceAll('{address}', address);
    writeAll(1, Buffer.from(`${'f'.repeat(step.fillTail - keep.length - 10 - 1)}\n`));
    record({ event: 'filled' });
  } else if ('waitRequest' in step) await waitRequest(step.waitRequest);
  else if ('waitSignal' in step) await waitSignal(step.waitSignal);
  else if ('exit' in step) {
    record({ event: 'exit', code: step.exit });
    process.exit(step.exit);
  } else throw new Error(`unknown step ${JSON.stringify(step)}`);
}
record({ event: 'steps-done' });
