// Automation: WebKit's WebDriver server driving the app folder, and a normal
// start that no driver can reach. Spoken to over plain HTTP (the WebDriver
// protocol is JSON): this tier needs no client library.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { trackOutput } from './support/child.mjs';
import { releaseVersion } from './support/repo.mjs';
import { listeningPort, processAlive, processInfo, servicesOf } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether anything accepts connections at 127.0.0.1:port.
function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// Every live descendant of pid (the host's web, network and sandbox processes).
function descendants(pid) {
  const all = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const found = [];
  let frontier = [pid];
  while (frontier.length) {
    const next = all.filter((p) => frontier.includes(parentOf(p)) && processAlive(p));
    found.push(...next);
    frontier = next;
  }
  return found;
}

// WebKitWebDriver in the world's display, bus and home; the browser it
// launches inherits them.
async function startDriver(world, args = []) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, ...args], {
    env: world.env(), cwd: world.home, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = trackOutput(child);
  const base = `http://127.0.0.1:${port}`;
  await waitUntil(async () => (await fetch(`${base}/status`)).ok, { timeout: 10000, what: 'WebKitWebDriver' });
  const call = async (method, route, body) => {
    const res = await fetch(`${base}${route}`, {
      method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body),
      signal: AbortSignal.timeout(30000),
    });
    return { status: res.status, value: (await res.json()).value };
  };
  return { child, run, call };
}

function marovelCapabilities(folder, args) {
  return {
    capabilities: {
      alwaysMatch: {
        browserName: 'Marovel',
        'webkitgtk:browserOptions': { binary: folder.executable, args },
      },
    },
  };
}

test('a normal start lets no driver in, not even when an inspector address is in its environment', T, async (t) => {
  const world = await World.open(t, { name: 'automation-off' });
  const folder = new AppFolder(world);
  const inspector = await freePort();
  const httpInspector = await freePort();
  const app = folder.launch([], {
    env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpInspector}` },
  });
  const service = await app.waitForService();
  await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  // A second launch asking for automation only hands its arguments over.
  const forwarded = await folder.openLinks(['--automation']);
  assert.equal(forwarded.code, 0, forwarded.output);

  // A driver reaches a browser only through the inspector server named in
  // WEBKIT_INSPECTOR_SERVER (the test below sees the driven host's).
  assert.equal(await accepts(inspector), false, 'an inspector server listens');
  assert.equal(await accepts(httpInspector), false, 'an HTTP inspector server listens');
  assert.equal(listeningPort(app.pid), null, 'the host listens at 127.0.0.1');
  assert.ok(app.running, app.output);
  await app.quit();
});

test('driven by WebKitWebDriver: launch links still count, one window, and a driver that goes away ends the run', T, async (t) => {
  const world = await World.open(t, { name: 'automation-driver-gone' });
  const folder = new AppFolder(world);
  const driver = await startDriver(world);
  const created = await driver.call('POST', '/session',
    marovelCapabilities(folder, ['--automation', 'marovel://studio/app/generate']));
  assert.equal(created.status, 200, `${JSON.stringify(created)}\n${driver.run.output}`);
  const { sessionId, capabilities } = created.value;
  assert.equal(capabilities.browserName, 'Marovel');
  // WebKit drops the trailing zero parts (0.1.0 is "0.1").
  assert.equal(capabilities.browserVersion, releaseVersion().replace(/(\.0)+$/, ''));

  const host = await waitUntil(() => descendants(driver.child.pid).find((pid) =>
    processInfo(pid)?.argv[0] === folder.executable), { what: 'the host the driver started' });
  const service = await waitUntil(() => servicesOf(host).find((info) => listeningPort(info.pid)),
    { what: 'the local service' });
  const serviceUrl = `http://127.0.0.1:${listeningPort(service.pid)}`;
  const inspector = processInfo(host).env.WEBKIT_INSPECTOR_SERVER;
  assert.match(inspector, /^127\.0\.0\.1:\d+$/);
  assert.equal(await accepts(Number(inspector.split(':')[1])), true, 'the driven host has an inspector server');

  // The link given with --automation opened its studio first.
  const url = await waitUntil(async () => {
    const { value } = await driver.call('GET', `/session/${sessionId}/url`);
    return value === `${serviceUrl}/app/generate` ? value : null;
  }, { what: 'the generate studio', timeout: 20000 });
  assert.equal(url, `${serviceUrl}/app/generate`);
  // The page reports itself after it loaded: wait for its report, then no
  // other page may have come before it.
  const pages = await waitUntil(async () => {
    const events = await (await fetch(`${serviceUrl}/api/events?after=0&wait=0`)).json();
    const shown = events.events.filter((e) => e.type === 'page').map((e) => e.path);
    return shown.length ? shown : null;
  }, { what: 'the page to report itself' });
  assert.deepEqual(pages, ['/app/generate']);

  // Marovel is one window: New Window is refused and the one handle stays.
  const handles = await driver.call('GET', `/session/${sessionId}/window/handles`);
  assert.equal(handles.value.length, 1);
  const newWindow = await driver.call('POST', `/session/${sessionId}/window/new`, {});
  assert.notEqual(newWindow.status, 200, JSON.stringify(newWindow));
  assert.deepEqual((await driver.call('GET', `/session/${sessionId}/window/handles`)).value, handles.value);

  const helpers = descendants(host);
  assert.ok(helpers.length > 0, 'the host has web processes');
  // The driver dies without a word: its connection closes, the session
  // ends, and the host quits by itself and stops the service.
  driver.child.kill('SIGKILL');
  await waitUntil(() => ![host, service.pid, ...helpers].some(processAlive),
    { timeout: 10000, what: 'the host, its service and its web processes to end' });
});
