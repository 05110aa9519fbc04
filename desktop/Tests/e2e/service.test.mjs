// The demo local service, started by hand the way the host starts it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { runToEnd } from './support/child.mjs';
import { processAlive } from './support/procfs.mjs';
import { workspaceDir } from './support/repo.mjs';
import { STUDIO_PATHS, startDemoService } from './support/service.mjs';
import { waitUntil, within } from './support/wait.mjs';

const webDist = path.join(workspaceDir, 'web');
const serverScript = path.join(workspaceDir, 'server', 'index.mjs');
const indexHtml = fs.readFileSync(path.join(webDist, 'index.html'), 'utf8');

function serviceEnv(extra = {}) {
  return {
    HOME: os.tmpdir(),
    PATH: '/usr/bin:/bin',
    LANG: 'en_US.UTF-8',
    MAROVEL_API_PORT: '0',
    MAROVEL_DESKTOP: '1',
    MAROVEL_WEB_DIST: webDist,
    ...extra,
  };
}

async function withService(t, extra = {}) {
  const started = await startDemoService(serviceEnv(extra));
  t.after(() => started.child.kill('SIGKILL'));
  return started;
}

// A request with its target sent exactly as written (fetch would tidy it).
function rawGet(url, target) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, method: 'GET', agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end();
  });
}

const runServiceToEnd = (env) => runToEnd(process.execPath, [serverScript], { env, timeout: 10000 });

test('prints only its address once it listens, and serves the workspace at every studio path', async (t) => {
  const { url, run, child } = await withService(t);
  assert.match(run.output, /^http:\/\/127\.0\.0\.1:\d+\n$/);
  for (const studioPath of STUDIO_PATHS) {
    const res = await fetch(url + studioPath);
    assert.equal(res.status, 200, studioPath);
    assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8', studioPath);
    assert.equal(await res.text(), indexHtml, studioPath);
  }
  // Near misses of studio paths are not pages of the workspace.
  for (const other of ['/app/train/', '/App/train', '/app/%74rain', '/app', '/app/unknown']) {
    assert.equal((await fetch(url + other)).status, 404, other);
  }
  const withQuery = await fetch(`${url}/app/generate?take=2`);
  assert.equal(withQuery.status, 200);
  // Its end is the marker: all it ever printed is in.
  child.kill('SIGTERM');
  await within(run.exited, 3000, 'the service to exit');
  assert.equal(run.output, `${url}\n`, 'nothing printed beyond the address');
});

test('serves the web build with its content types', async (t) => {
  const { url } = await withService(t);
  const cases = [
    ['/app.js', 'text/javascript; charset=utf-8', 'app.js'],
    ['/style.css', 'text/css; charset=utf-8', 'style.css'],
    ['/samples/session-notes.txt', 'text/plain; charset=utf-8', 'samples/session-notes.txt'],
    ['/index.html', 'text/html; charset=utf-8', 'index.html'],
  ];
  for (const [target, type, file] of cases) {
    const res = await fetch(url + target);
    assert.equal(res.status, 200, target);
    assert.equal(res.headers.get('content-type'), type, target);
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff', target);
    assert.equal(await res.text(), fs.readFileSync(path.join(webDist, file), 'utf8'), target);
  }
  assert.equal((await fetch(`${url}/missing.js`)).status, 404);
  assert.equal((await fetch(`${url}/samples`)).status, 404, 'a folder is not a file');
  assert.equal((await fetch(`${url}/app/train`, { method: 'POST' })).status, 405);
});

test('refuses every way out of the web build', async (t) => {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-outside-'));
  t.after(() => fs.rmSync(outside, { recursive: true, force: true }));
  // A web build with a link that points outside it.
  const web = path.join(outside, 'web');
  fs.cpSync(webDist, web, { recursive: true });
  fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(web, 'leak.txt'));
  const { url } = await withService(t, { MAROVEL_WEB_DIST: web });

  const targets = [
    '/../secret.txt', '/../../../../etc/passwd', '/samples/../../secret.txt',
    '/%2e%2e/secret.txt', '/%2E%2E/%2e%2e/etc/passwd', '/.%2e/secret.txt',
    '/samples%2f..%2f..%2fsecret.txt', '/..%2fsecret.txt', '/..%5csecret.txt', '/..\\secret.txt',
    '/app.js%00.txt', '/%00', '//etc/passwd', '/./app.js', '/samples/./session-notes.txt',
    '/%ff%fe', '/leak.txt', 'http://127.0.0.1/../secret.txt', '*',
  ];
  for (const target of targets) {
    const res = await rawGet(url, target);
    assert.ok(res.status === 400 || res.status === 404, `${target}: ${res.status}`);
    assert.doesNotMatch(res.body, /secret$|root:/, target);
  }
  const health = await rawGet(url, '/api/health');
  assert.equal(health.status, 200, 'still serving after the attempts');
});

test('serves the attachment with a Content-Disposition of attachment', async (t) => {
  const { url, service } = await withService(t);
  const plain = await fetch(`${url}/api/attachment`);
  assert.equal(plain.status, 200);
  assert.equal(plain.headers.get('content-disposition'), 'attachment; filename="marovel-demo-take.txt"');
  assert.match(await plain.text(), /^Marovel demo take\n/);

  const sized = await fetch(`${url}/api/attachment?name=take%20two.wav&bytes=100000`);
  assert.equal(sized.headers.get('content-disposition'), 'attachment; filename="take two.wav"');
  const body = Buffer.from(await sized.arrayBuffer());
  assert.equal(body.length, 100000);
  assert.equal(body[0], 0x61);
  assert.equal(body[27], 0x62);

  for (const bad of ['a%22b', 'a%5cb', '', 'caf%C3%A9', 'a%0d%0aSet-Cookie:%20x=1']) {
    assert.equal((await fetch(`${url}/api/attachment?name=${bad}`)).status, 400, bad);
  }
  assert.equal((await fetch(`${url}/api/attachment?bytes=-1`)).status, 400);
  assert.equal((await fetch(`${url}/api/attachment?bytes=999999999999`)).status, 400);

  const served = await service.waitForEvent((e) => e.type === 'attachment' && e.name === 'take two.wav');
  assert.equal(served.bytes, 100000);
});

test('keeps an event log that the page writes and a reader can wait on', async (t) => {
  const { url, service } = await withService(t);
  const post = (body, type = 'application/json') =>
    fetch(`${url}/api/events`, { method: 'POST', headers: { 'Content-Type': type }, body });

  const listening = await service.waitForEvent((e) => e.type === 'listening');
  assert.equal(listening.address, url);

  // A waiting reader is answered as soon as an event arrives.
  const waiting = service.events({ after: listening.seq, wait: 20000 });
  const posted = await post(JSON.stringify({ type: 'navigate', detail: '/app/pitch-control', seq: 99 }));
  assert.equal(posted.status, 201);
  const [event] = await waiting;
  assert.equal(event.type, 'navigate');
  assert.equal(event.detail, '/app/pitch-control');
  assert.equal(event.source, 'page');
  assert.notEqual(event.seq, 99, 'the service numbers events itself');

  const refused = [
    [JSON.stringify({ type: 'x' }), 'text/plain'],
    ['not json', 'application/json'],
    ['[1,2]', 'application/json'],
    [JSON.stringify({ type: '' }), 'application/json'],
    [JSON.stringify({ type: 'x'.repeat(65) }), 'application/json'],
    [JSON.stringify({ type: 'big', data: 'x'.repeat(70000) }), 'application/json'],
  ];
  for (const [body, type] of refused) {
    const res = await post(body, type);
    assert.ok(res.status >= 400 && res.status < 500, `${body.slice(0, 40)} as ${type}: ${res.status}`);
  }
  // A good event after the refused ones is the next one logged.
  assert.equal((await post(JSON.stringify({ type: 'marker' }))).status, 201);
  const { marker, passed } = await service.cursor(event.seq).upTo((e) => e.type === 'marker');
  assert.equal(marker.source, 'page');
  assert.deepEqual(passed, [], 'refused events are not logged');
  assert.equal((await fetch(`${url}/api/events?after=x`)).status, 400);
});

test('keeps the event log in the data folder when one is given', async (t) => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-data-'));
  t.after(() => fs.rmSync(data, { recursive: true, force: true }));
  const { url, child } = await withService(t, { MAROVEL_DATA_DIR: data });
  await fetch(`${url}/app/train`);
  const info = JSON.parse(fs.readFileSync(path.join(data, 'marovel-demo', 'service.json'), 'utf8'));
  assert.deepEqual(info, { address: url, pid: child.pid });
  const lines = fs.readFileSync(path.join(data, 'marovel-demo', 'events.jsonl'), 'utf8')
    .split('\n').filter(Boolean).map((line) => JSON.parse(line));
  assert.deepEqual(lines.map((e) => e.type), ['listening', 'page']);
  assert.equal(lines[1].path, '/app/train');
});

test('says in one sentence why it cannot run, and exits non-zero', async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-broken-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const noIndex = path.join(scratch, 'web-without-index');
  fs.mkdirSync(noIndex);
  const aFile = path.join(scratch, 'file');
  fs.writeFileSync(aFile, '');
  const readOnly = path.join(scratch, 'read-only');
  fs.mkdirSync(readOnly);
  fs.writeFileSync(path.join(readOnly, 'marovel-demo'), ''); // its own folder cannot be made

  const blocker = net.createServer();
  await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  t.after(() => blocker.close());
  const takenPort = String(blocker.address().port);

  const cases = [
    ['web build missing', { MAROVEL_WEB_DIST: path.join(scratch, 'nowhere') }, /web build was not found/],
    ['web build without index.html', { MAROVEL_WEB_DIST: noIndex }, /has no index\.html/],
    ['data folder missing', { MAROVEL_DATA_DIR: path.join(scratch, 'unplugged') }, /data folder .* does not exist/],
    ['data folder is a file', { MAROVEL_DATA_DIR: aFile }, /is not a folder/],
    ['data folder unusable', { MAROVEL_DATA_DIR: readOnly }, /cannot be written to/],
    ['port taken', { MAROVEL_API_PORT: takenPort }, new RegExp(`Port ${takenPort} on 127\\.0\\.0\\.1 is already in use`)],
    ['port not a number', { MAROVEL_API_PORT: 'eighty' }, /MAROVEL_API_PORT must be a port number/],
    ['port too large', { MAROVEL_API_PORT: '65536' }, /MAROVEL_API_PORT must be a port number/],
    ['parent pid not a number', { MAROVEL_DESKTOP_PARENT_PID: '12x' }, /must be a process id/],
  ];
  for (const [name, extra, message] of cases) {
    const result = await runServiceToEnd(serviceEnv(extra));
    assert.notEqual(result.code, 0, name);
    assert.match(result.output, message, name);
    const lines = result.output.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, `${name}: one line, got ${JSON.stringify(result.output)}`);
    assert.match(lines[0], /\.$/, `${name}: a full sentence`);
    assert.doesNotMatch(result.output, /http:\/\/127\.0\.0\.1:\d/, `${name}: no address`);
  }
});

test('exits by itself once the desktop parent is gone', async (t) => {
  const parent = spawn('sleep', ['600'], { stdio: 'ignore' });
  t.after(() => parent.kill('SIGKILL'));
  const { child, run } = await withService(t, { MAROVEL_DESKTOP_PARENT_PID: String(parent.pid) });
  assert.ok(processAlive(child.pid));
  parent.kill('SIGKILL');
  const status = await within(run.exited, 5000, 'the service to notice its parent is gone');
  assert.equal(status.code, 0);
});

test('does not start when its desktop parent is already gone', async () => {
  const parent = spawn('true');
  await new Promise((resolve) => parent.on('exit', resolve));
  const result = await runServiceToEnd(serviceEnv({ MAROVEL_DESKTOP_PARENT_PID: String(parent.pid) }));
  assert.equal(result.code, 0);
  assert.equal(result.output, '');
});

test('on SIGTERM closes its listener and exits at once, open connections included', async (t) => {
  const { url, child, run, service } = await withService(t);
  // A keep-alive connection and a reader waiting on the event log.
  const agent = new http.Agent({ keepAlive: true });
  await new Promise((resolve, reject) => {
    http.get(`${url}/app/train`, { agent }, (res) => res.resume().on('end', resolve)).on('error', reject);
  });
  const pending = service.events({ after: 1000, wait: 30000 }).catch(() => 'closed');
  await waitUntil(async () => (await fetch(`${url}/api/health`)).ok, { what: 'the service to answer' });

  child.kill('SIGTERM');
  const status = await within(run.exited, 3000, 'the service to exit after SIGTERM');
  assert.equal(status.code, 0);
  assert.ok(await pending);
  await assert.rejects(fetch(`${url}/api/health`), 'the listener is closed');
  agent.destroy();
});
