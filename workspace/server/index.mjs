// The demo local service of the Marovel workspace.
//
// It serves the web build at every studio path, an attachment, and a small
// event log through which the page reports what the desktop host did to it
// (view switches, file choices, microphone answers). It prints exactly one
// line, its address, once it listens; anything else it prints is one sentence
// saying why it cannot run, followed by a non-zero exit.
//
// Environment (all optional when run by hand):
//   MAROVEL_API_PORT            port on 127.0.0.1, "0" for any free one (default 0)
//   MAROVEL_WEB_DIST            the web build folder (default ../web beside this file)
//   MAROVEL_DATA_DIR            an existing, writable folder; the event log is
//                               also kept there, in marovel-demo/events.jsonl
//   MAROVEL_DESKTOP_PARENT_PID  the host's process id; the service ends with it
//
// HTTP interface:
//   GET  <studio path>          the web application (index.html)
//   GET  /<file>                a file of the web build
//   GET  /api/attachment        bytes sent as an attachment
//                               ?name=<file name>&bytes=<count> choose both
//   POST /api/events            {"type": "...", ...}: appends one event
//   GET  /api/events            {"events": [...], "last": n}
//                               ?after=<n> only newer events; &wait=<ms> waits
//                               up to that long for one to arrive
//   GET  /api/health            {"ok": true, "pid": n}
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const STUDIO_PATHS = new Set([
  '/',
  '/sessions',
  '/plugin-voice',
  '/app/train',
  '/app/generate',
  '/app/vocal-processor',
  '/app/pitch-control',
  '/app/choir-studio',
  '/app/song-generator',
  '/app/drum-samples',
  '/app/lyric-swap',
  '/app/stem-splitter',
  '/app/song-to-midi',
  '/app/slop-machine',
  '/app/key-bpm-finder',
  '/app/lyrics-transcriber',
]);

const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.ogg': 'audio/ogg',
  '.mid': 'audio/midi',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

const MAX_EVENTS = 1000;         // kept in memory; older ones are dropped
const MAX_LOGGED_EVENTS = 20000; // written to the data folder per run
const MAX_EVENT_BYTES = 64 * 1024;
const MAX_WAIT_MS = 30000;
const MAX_ATTACHMENT_BYTES = 256 * 1024 * 1024;
const PARENT_POLL_MS = 500;

const PAGE_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  "media-src 'self' blob: mediastream:; connect-src 'self'; object-src 'none'; base-uri 'none'";

function fail(sentence) {
  process.stdout.write(`${sentence}\n`);
  process.exit(1);
}

// --- configuration ---------------------------------------------------------

function readPort() {
  const text = process.env.MAROVEL_API_PORT ?? '0';
  if (!/^\d{1,5}$/.test(text) || Number(text) > 65535) {
    fail(`MAROVEL_API_PORT must be a port number from 0 to 65535, not "${text}".`);
  }
  return Number(text);
}

function readWebRoot() {
  const given = process.env.MAROVEL_WEB_DIST;
  const folder = given ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
  let real;
  try {
    real = fs.realpathSync(folder);
  } catch {
    fail(`The web build was not found at ${folder}.`);
  }
  if (!fs.statSync(real).isDirectory()) fail(`The web build at ${folder} is not a folder.`);
  try {
    if (!fs.statSync(path.join(real, 'index.html')).isFile()) throw new Error();
  } catch {
    fail(`The web build at ${folder} has no index.html.`);
  }
  return real;
}

function readDataFolder() {
  const folder = process.env.MAROVEL_DATA_DIR;
  if (folder === undefined) return null;
  if (folder === '') fail('MAROVEL_DATA_DIR is empty, so there is no data folder to use.');
  let stat;
  try {
    stat = fs.statSync(folder);
  } catch {
    fail(`The data folder ${folder} does not exist.`);
  }
  if (!stat.isDirectory()) fail(`The data folder ${folder} is not a folder.`);
  const own = path.join(folder, 'marovel-demo');
  try {
    fs.mkdirSync(own, { recursive: true });
    fs.accessSync(own, fs.constants.W_OK);
    // Opening the log for appending proves the folder is writable.
    fs.closeSync(fs.openSync(path.join(own, 'events.jsonl'), 'a'));
  } catch (error) {
    fail(`The data folder ${folder} cannot be written to (${error.code ?? error.message}).`);
  }
  return own;
}

function readParentPid() {
  const text = process.env.MAROVEL_DESKTOP_PARENT_PID;
  if (text === undefined) return null;
  if (!/^[1-9]\d*$/.test(text)) fail(`MAROVEL_DESKTOP_PARENT_PID must be a process id, not "${text}".`);
  return Number(text);
}

const port = readPort();
const webRoot = readWebRoot();
const dataFolder = readDataFolder();
const parentPid = readParentPid();

// --- the event log ---------------------------------------------------------

const events = [];
const waiters = new Set();
let lastSeq = 0;
let loggedEvents = 0;

function record(type, fields = {}) {
  const event = { ...fields, type, seq: ++lastSeq, time: new Date().toISOString() };
  events.push(event);
  if (events.length > MAX_EVENTS) events.shift();
  if (dataFolder && loggedEvents < MAX_LOGGED_EVENTS) {
    loggedEvents += 1;
    try {
      fs.appendFileSync(path.join(dataFolder, 'events.jsonl'), `${JSON.stringify(event)}\n`);
    } catch {
      // The in-memory log still has it; a full disk must not stop the service.
    }
  }
  for (const wake of waiters) wake();
  return event;
}

function eventsAfter(after) {
  return events.filter((event) => event.seq > after);
}

// --- responses -------------------------------------------------------------

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, {
    'Content-Type': type,
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    ...extra,
  });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

function sendJson(res, status, value) {
  send(res, status, 'application/json; charset=utf-8', JSON.stringify(value));
}

function sendProblem(res, status, message) {
  const body =
    '<!doctype html><html lang="en"><meta charset="utf-8"><title>Marovel</title>' +
    `<link rel="stylesheet" href="/style.css"><main class="problem"><h1>${status}</h1>` +
    `<p>${message}</p><p><a href="/">Back to the workspace</a></p></main></html>`;
  send(res, status, 'text/html; charset=utf-8', body, { 'Content-Security-Policy': PAGE_POLICY });
}

function sendFile(res, file, extra = {}) {
  let data;
  try {
    data = fs.readFileSync(file);
  } catch {
    sendProblem(res, 404, 'There is nothing at this address.');
    return;
  }
  const type = MIME_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
  const policy = type.startsWith('text/html') ? { 'Content-Security-Policy': PAGE_POLICY } : {};
  send(res, 200, type, data, { ...policy, ...extra });
}

// Maps a request path (still percent-encoded) to a file inside the web build,
// or null when the path is malformed or would leave the build folder.
function staticFile(rawPath) {
  if (/%(2f|5c|00)/i.test(rawPath)) return null; // encoded separators and NUL
  let decoded;
  try {
    decoded = decodeURIComponent(rawPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0') || decoded.includes('\\')) return null;
  const segments = decoded.split('/').slice(1);
  if (segments.some((segment, i) => segment === '.' || segment === '..' ||
      (segment === '' && i < segments.length - 1))) {
    return null;
  }
  const candidate = path.join(webRoot, ...segments);
  let real;
  try {
    real = fs.realpathSync(candidate);
  } catch {
    return undefined; // well-formed, but nothing there
  }
  if (!real.startsWith(webRoot + path.sep)) return null; // a link pointing outside
  try {
    return fs.statSync(real).isFile() ? real : undefined;
  } catch {
    return undefined;
  }
}

// A file name that can stand in a quoted Content-Disposition parameter.
function attachmentName(text) {
  if (text === null) return 'marovel-demo-take.txt';
  if (text.length === 0 || text.length > 255 || !/^[\x20-\x7e]+$/.test(text) || /["\\]/.test(text)) {
    return null;
  }
  return text;
}

function attachmentBody(bytes) {
  if (bytes === null) {
    return Buffer.from(
      'Marovel demo take\n' +
      'This file was served with Content-Disposition: attachment, so the\n' +
      'desktop host saves it to your Downloads folder instead of showing it.\n');
  }
  // Deterministic filler, so a test can compare what was saved.
  const body = Buffer.alloc(bytes);
  for (let i = 0; i < bytes; i += 1) body[i] = 0x61 + (i % 26);
  return body;
}

function serveAttachment(req, res, query) {
  const name = attachmentName(query.get('name'));
  if (name === null) {
    sendJson(res, 400, { error: 'name must be printable ASCII without quotes or backslashes' });
    return;
  }
  let bytes = null;
  if (query.has('bytes')) {
    const text = query.get('bytes');
    if (!/^\d{1,10}$/.test(text) || Number(text) > MAX_ATTACHMENT_BYTES) {
      sendJson(res, 400, { error: `bytes must be a count up to ${MAX_ATTACHMENT_BYTES}` });
      return;
    }
    bytes = Number(text);
  }
  const body = attachmentBody(bytes);
  record('attachment', { name, bytes: body.length });
  send(res, 200, 'application/octet-stream', body, {
    'Content-Disposition': `attachment; filename="${name}"`,
  });
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      // An oversized body is read to its end (and dropped) so that the client
      // gets the answer instead of a reset connection; a huge one is cut off.
      if (size > 16 * limit) req.destroy();
      else if (size <= limit) chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > limit) reject(Object.assign(new Error('too large'), { status: 413 }));
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    req.on('error', reject);
  });
}

async function postEvent(req, res) {
  // Requiring JSON keeps other sites' plain form posts out of the log.
  const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') {
    sendJson(res, 415, { error: 'send the event as application/json' });
    return;
  }
  let value;
  try {
    value = JSON.parse(await readBody(req, MAX_EVENT_BYTES));
  } catch (error) {
    sendJson(res, error.status ?? 400, { error: 'the event must be a JSON object of up to 64 KiB' });
    return;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value) ||
      typeof value.type !== 'string' || value.type === '' || value.type.length > 64) {
    sendJson(res, 400, { error: 'the event needs a "type" text of up to 64 characters' });
    return;
  }
  const { seq, time, ...fields } = value; // the service numbers and dates events itself
  const event = record(value.type, { ...fields, source: 'page' });
  sendJson(res, 201, { seq: event.seq });
}

function getEvents(req, res, query) {
  const after = Number(query.get('after') ?? 0);
  const wait = Math.min(Number(query.get('wait') ?? 0), MAX_WAIT_MS);
  if (!Number.isInteger(after) || after < 0 || !Number.isFinite(wait) || wait < 0) {
    sendJson(res, 400, { error: 'after and wait must be whole numbers' });
    return;
  }
  const answer = () => sendJson(res, 200, { events: eventsAfter(after), last: lastSeq });
  if (wait === 0 || eventsAfter(after).length > 0) {
    answer();
    return;
  }
  let timer = null;
  const done = () => {
    waiters.delete(done);
    clearTimeout(timer);
    if (!res.writableEnded && !res.destroyed) answer();
  };
  waiters.add(done);
  timer = setTimeout(done, wait);
  res.on('close', () => {
    waiters.delete(done);
    clearTimeout(timer);
  });
}

// The address it listens on, as a Host header names it; set once listening.
let ownHost = null;

async function handle(req, res) {
  // A page of another site in the person's browser can reach 127.0.0.1 under
  // a name of its own (DNS rebinding); such a request names that name, so
  // only requests for our own address are served.
  if (req.headers.host !== ownHost) {
    send(res, 403, 'text/plain; charset=utf-8', 'This service answers only at its own address.\n');
    return;
  }
  // Only origin-form targets; the raw text is used so that dot segments and
  // escapes are judged as sent, not after a URL parser has tidied them.
  const target = req.url ?? '';
  if (!target.startsWith('/')) {
    sendProblem(res, 400, 'This address is not understood.');
    return;
  }
  const cut = target.search(/[?#]/);
  const rawPath = cut === -1 ? target : target.slice(0, cut);
  const query = new URLSearchParams(cut === -1 || target[cut] === '#' ? '' : target.slice(cut + 1).split('#')[0]);

  if (rawPath === '/api/events') {
    if (req.method === 'POST') return postEvent(req, res);
    if (req.method === 'GET' || req.method === 'HEAD') return getEvents(req, res, query);
    return sendJson(res, 405, { error: 'use GET or POST' });
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    sendProblem(res, 405, 'Only pages and files are served here.');
    return;
  }
  if (rawPath === '/api/health') return sendJson(res, 200, { ok: true, pid: process.pid });
  if (rawPath === '/api/attachment') return serveAttachment(req, res, query);
  if (STUDIO_PATHS.has(rawPath)) {
    record('page', { path: rawPath, query: query.toString() });
    return sendFile(res, path.join(webRoot, 'index.html'));
  }
  const file = staticFile(rawPath);
  if (file === null) {
    record('refused', { path: rawPath.slice(0, 200) });
    sendProblem(res, 400, 'This address is not allowed.');
    return;
  }
  if (file === undefined) {
    sendProblem(res, 404, 'There is nothing at this address.');
    return;
  }
  record('file', { path: rawPath });
  sendFile(res, file);
}

// --- lifetime --------------------------------------------------------------

const server = http.createServer((req, res) => {
  handle(req, res).catch(() => {
    if (!res.headersSent) sendProblem(res, 500, 'The local service ran into a problem.');
    else res.destroy();
  });
});
server.keepAliveTimeout = 5000;

let stopping = false;
let parentTimer = null;

function stop() {
  if (stopping) return;
  stopping = true;
  clearInterval(parentTimer);
  for (const wake of waiters) wake();
  // Open keep-alive and waiting connections must not hold the exit back.
  server.close(() => process.exit(0));
  server.closeAllConnections();
  setTimeout(() => process.exit(0), 1000).unref();
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, stop);

function parentAlive() {
  try {
    process.kill(parentPid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM'; // exists, but belongs to someone else
  }
}

server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') fail(`Port ${port} on 127.0.0.1 is already in use.`);
  if (error.code === 'EACCES') fail(`Port ${port} on 127.0.0.1 may not be used by this user.`);
  fail(`The local service could not listen on 127.0.0.1:${port} (${error.code ?? error.message}).`);
});

if (parentPid !== null && !parentAlive()) process.exit(0);

server.listen(port, '127.0.0.1', () => {
  const address = `http://127.0.0.1:${server.address().port}`;
  ownHost = `127.0.0.1:${server.address().port}`;
  if (dataFolder) {
    try {
      fs.writeFileSync(path.join(dataFolder, 'service.json'),
        `${JSON.stringify({ address, pid: process.pid })}\n`);
    } catch {
      // Only a convenience for tools; the address line below is what counts.
    }
  }
  record('listening', { address, pid: process.pid });
  process.stdout.write(`${address}\n`);
  // Started by that process itself (the desktop host), the service gets
  // SIGTERM from the kernel when it ends (the host asks for the parent-death
  // signal), so only a service started by someone else has to look.
  if (parentPid !== null && process.ppid !== parentPid) {
    parentTimer = setInterval(() => {
      if (!parentAlive()) stop();
    }, PARENT_POLL_MS);
  }
});
