// The scripted fake local service. support/fake-service.mjs installs it as
// runtime/bin/node of a copied app folder, behind a "#!<real node>" line, so
// the host starts it exactly as it would start Node.js:
// `runtime/bin/node <server script>`.
//
// It records what it was given (argv, cwd, environment, pids), every signal
// and request, and what its steps did, as JSON lines; then it plays the steps
// of runtime/bin/fake-service.json:
//
//   {"record": "/abs/file.jsonl",     where the records go
//    "watchParent": true,             exit once MAROVEL_DESKTOP_PARENT_PID is gone
//    "downloads": {...},              see `downloads` below
//    "cuts": {...},                   see `cuts` below
//    "holdFirst": "/app/train",       the first request for that path is
//                                     never answered (recorded as "held");
//                                     later ones are
//    "holdFirstPart": true,           (with holdFirst) its head and the start
//                                     of the page are sent first, then nothing
//    "scripts": {"/app/train": "js"}, a script the page at that path runs;
//                                     a request for /after-signal/SIGUSR2 is
//                                     answered once that signal has come
//    "steps": [
//     {"print": "text"}               write to standard output; {address} is
//                                     the fake workspace's, once it listens
//     {"stderr": "text"}              the same to standard error
//     {"bytes": "00 ff fe"}           raw bytes (hex) to standard output
//     {"trickle": "{address}\n", "pauses": [2, 100]}
//                                     the text a byte at a time, one write
//                                     each, the pauses (ms, in turn) between
//     {"flood": 1073741824}           that many bytes of log lines, in a tight
//                                     loop of blocking writes
//     {"flood": N, "aside": true}     the same from a worker thread, so that
//                                     the fake workspace keeps answering
//     {"flood": N, "unit": "text"}    (either) that text over and over in
//                                     place of log lines
//     {"fillTail": 2000, "keep": "{address}\n"}
//                                     print filler such that the last 2000
//                                     characters printed hold `keep` (printed
//                                     just before) in full and only the last
//                                     ten characters of what came before it
//     {"listen": true}                serve the fake workspace on 127.0.0.1
//                                     port 0 (prints nothing: print the
//                                     address with a "print" step); with
//                                     "shortPort": true on a free port of
//                                     four digits (1024 to 9999)
//     {"serve": true}                 run the real server script (argv[2]) in
//                                     this process; it prints its own address
//     {"spawn": "name"}               start a process that sleeps, in the
//                                     service's group; with "detached": true
//                                     in a session of its own (setsid), with
//                                     "ignoreTerm": true deaf to SIGTERM, with
//                                     "child": true it starts one more (a
//                                     grandchild, alike); recorded as
//                                     "spawned" with `pid` and `child`
//     {"ignore": "SIGTERM"}           from now on that signal is recorded,
//                                     nothing more (the real server's own
//                                     handler included)
//     {"waitRequest": "/app/train"}   until the fake workspace was asked for it
//     {"waitSignal": "SIGUSR1"}       until that signal came
//     {"hang": true}                  stay alive until a stop signal
//     {"exit": 3}                     end with that status
//   ]}
//
// SIGTERM, SIGINT and SIGHUP end it (status 0) unless ignored; once the real
// server runs, its own handlers do. The fake workspace gives every path a
// small page titled "Fault workspace".
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

const self = process.argv[1];
const scenario = JSON.parse(fs.readFileSync(path.join(path.dirname(self), 'fake-service.json'), 'utf8'));

function record(entry) {
  fs.appendFileSync(scenario.record, `${JSON.stringify({ ...entry, at: Date.now() })}\n`);
}

record({
  event: 'start',
  argv: [self, ...process.argv.slice(2)],
  cwd: process.cwd(),
  env: { ...process.env },
  pid: process.pid,
  ppid: process.ppid,
});

// --- signals ---------------------------------------------------------------------

const STOP_SIGNALS = ['SIGTERM', 'SIGINT', 'SIGHUP'];
const ignored = new Set();
const signalsSeen = new Set();
const signalWaiters = new Map();
let served = false;

function onSignal(signal) {
  record({ event: 'signal', signal });
  signalsSeen.add(signal);
  for (const wake of signalWaiters.get(signal) ?? []) wake();
  signalWaiters.delete(signal);
  if (ignored.has(signal) || !STOP_SIGNALS.includes(signal)) return;
  // Once the real server runs, it stops itself on these signals.
  if (!served) process.exit(0);
}

// Makes ours the only handler of `signal` (the real server installs its own).
function handleAlone(signal) {
  process.removeAllListeners(signal);
  process.on(signal, () => onSignal(signal));
}

for (const signal of [...STOP_SIGNALS, 'SIGUSR1', 'SIGUSR2']) handleAlone(signal);

// Signal handlers alone do not keep Node running.
function stayAlive() {
  return setInterval(() => {}, 1 << 30);
}

function waitSignal(signal) {
  if (signalsSeen.has(signal)) return Promise.resolve();
  const alive = stayAlive();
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
      if (error.code !== 'EPERM') {
        record({ event: 'parent-gone' });
        process.exit(0);
      }
    }
  }, 200).unref();
}

// --- output ------------------------------------------------------------------------

// Blocking writes: what a step printed is in the pipe when the next step runs.
function writeAll(fd, buffer) {
  for (let done = 0; done < buffer.length;) {
    try {
      done += fs.writeSync(fd, buffer, done, buffer.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

// Log lines, 64 bytes each (or the step's unit), a megabyte per write.
const FLOOD_CODE = `
const fs = require('node:fs');
const { workerData } = require('node:worker_threads');
const line = workerData.unit ?? 'service log line: nothing to see here, just a lot of output....\\n';
const block = Buffer.from(line.repeat(Math.floor((1 << 20) / Buffer.byteLength(line))));
for (let left = workerData.bytes; left > 0; left -= block.length) {
  const chunk = left >= block.length ? block : block.subarray(0, left);
  for (let done = 0; done < chunk.length;) {
    try { done += fs.writeSync(1, chunk, done, chunk.length - done); }
    catch (error) {
      if (error.code === 'EPIPE') process.exit(0); // the host is gone: stop printing
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}
`;

function flood(bytes, aside, unit) {
  if (aside) {
    return new Promise((resolve, reject) => {
      const worker = new Worker(FLOOD_CODE, { eval: true, workerData: { bytes, unit }, stdout: false });
      worker.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`flood worker exited ${code}`))));
      worker.on('error', reject);
    });
  }
  const line = unit ?? 'service log line: nothing to see here, just a lot of output....\n';
  const block = Buffer.from(line.repeat(Math.floor((1 << 20) / Buffer.byteLength(line))));
  for (let left = bytes; left > 0; left -= block.length) {
    writeAll(1, left >= block.length ? block : block.subarray(0, left));
  }
  return Promise.resolve();
}

// --- the fake workspace -----------------------------------------------------------------

const requests = [];
const requestWaiters = [];
let address = null;
const withAddress = (text) => (address ? text.replaceAll('{address}', address) : text);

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

// Downloads cut short: with "cuts": {"page": "/app/train", "files": [
//   {"name": "a.bin", "mode": "length" | "chunked" | "close" | "hold",
//    "bytes": 200000}]}, the page `cuts.page` holds a frame per file that
// fetches /cut/<name>: an attachment of `bytes` bytes of which only half
// is sent, with its Content-Length and then a hang-up ("length"), chunked
// and then a hang-up ("chunked"), without a length and ending the
// connection ("close"), or with its Content-Length and then nothing more
// until the service ends ("hold"). Each is recorded as "cut-sent" once its
// half has gone out.
const cuts = scenario.cuts ?? null;
function serveCut(res, name) {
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

let heldFirst = null;  // kept, so the connection is not collected
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  requests.push(url.pathname);
  record({ event: 'request', path: url.pathname, query: url.search });
  for (const waiter of requestWaiters.splice(0)) waiter();
  if (downloads && url.pathname.startsWith('/attachment/')) {
    heldDownloads.push({ res, name: decodeURIComponent(url.pathname.slice('/attachment/'.length)) });
    if (heldDownloads.length === downloads.together) releaseDownloads();
    return;
  }
  if (cuts && url.pathname.startsWith('/cut/')) {
    serveCut(res, decodeURIComponent(url.pathname.slice('/cut/'.length)));
    return;
  }
  if (url.pathname.startsWith('/after-signal/')) {
    waitSignal(url.pathname.slice('/after-signal/'.length)).then(() => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('go');
    });
    return;
  }
  if (scenario.holdFirst === url.pathname && !heldFirst) {
    heldFirst = res;
    if (scenario.holdFirstPart) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.write(`<!doctype html><html lang="en"><meta charset="utf-8"><title>Half a page</title><h1>Half${' '.repeat(4096)}`);
    }
    record({ event: 'held', path: url.pathname });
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
  const script = scenario.scripts?.[url.pathname];
  if (script) frames += `<script>${script}</script>`;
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

// --- processes of its own -------------------------------------------------------------

function spawnHelper(step) {
  const script = `${step.ignoreTerm ? "trap '' TERM; " : ''}${step.child ? 'sleep 1000 & echo $!' : 'echo'}; exec sleep 1000`;
  const child = spawn('/bin/sh', ['-c', script], { detached: step.detached === true, stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      if (!out.includes('\n')) return;
      child.stdout.destroy();
      child.unref();
      record({ event: 'spawned', name: step.spawn, pid: child.pid, child: step.child ? Number(out.trim()) : null });
      resolve();
    });
  });
}

// Ports the system hands out have five digits; one of four needs a search.
async function listenOnAShortPort() {
  for (;;) {
    const port = 1024 + Math.floor(Math.random() * (10000 - 1024));
    const bound = await new Promise((resolve) => {
      const failed = () => resolve(false);
      server.once('error', failed);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', failed);
        resolve(true);
      });
    });
    if (bound) return;
  }
}

// --- the steps ------------------------------------------------------------------------

for (const step of scenario.steps ?? []) {
  if ('print' in step) writeAll(1, Buffer.from(withAddress(step.print)));
  else if ('stderr' in step) writeAll(2, Buffer.from(withAddress(step.stderr)));
  else if ('bytes' in step) writeAll(1, Buffer.from(step.bytes.replace(/\s+/g, ''), 'hex'));
  else if ('trickle' in step) {
    const bytes = Buffer.from(withAddress(step.trickle));
    const pauses = step.pauses ?? [2];
    for (let i = 0; i < bytes.length; i++) {
      if (i > 0) await new Promise((resolve) => setTimeout(resolve, pauses[(i - 1) % pauses.length]));
      writeAll(1, bytes.subarray(i, i + 1));
    }
    record({ event: 'trickled' });
  }
  else if ('flood' in step) {
    await flood(step.flood, step.aside === true, step.unit);
    record({ event: 'flooded', bytes: step.flood });
  } else if ('fillTail' in step) {
    const keep = withAddress(step.keep);
    writeAll(1, Buffer.from(`${'f'.repeat(step.fillTail - keep.length - 10 - 1)}\n`));
    record({ event: 'filled' });
  } else if ('listen' in step) {
    if (step.shortPort) await listenOnAShortPort();
    else await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    address = `http://127.0.0.1:${server.address().port}`;
    record({ event: 'listening', address });
  } else if ('serve' in step) {
    served = true;
    await import(pathToFileURL(process.argv[2]).href);
    for (const signal of ignored) handleAlone(signal);
  } else if ('spawn' in step) await spawnHelper(step);
  else if ('ignore' in step) {
    ignored.add(step.ignore);
    handleAlone(step.ignore);
  } else if ('waitRequest' in step) await waitRequest(step.waitRequest);
  else if ('waitSignal' in step) await waitSignal(step.waitSignal);
  else if ('hang' in step) stayAlive();
  else if ('exit' in step) {
    record({ event: 'exit', code: step.exit });
    process.exit(step.exit);
  } else throw new Error(`unknown step ${JSON.stringify(step)}`);
}
record({ event: 'steps-done' });
