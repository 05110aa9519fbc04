// Fault scenarios of the local service and of desktop-config.json, run on
// the app folder with the scripted fake service (support/fake-node.mjs).
// A service that crashes after start-up is covered in webview.test.mjs, the
// stubborn service quit by a signal in startup.test.mjs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { pressKeys } from './support/input.mjs';
import { memoryOf, mib, processAlive } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { STARTING_PAGE, fakeWorkspaceAt, waitForPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 180000 };
const GiB = 1 << 30;
// The host's resident memory may grow by at most this much while the service
// prints two gigabytes: the output tail is a few kilobytes and each read is
// cut on the reader's thread, so nothing of the flood is kept.
const FLOOD_MEMORY_BOUND_KIB = 64 * 1024;

test('a gigabyte of output before and after the address: the workspace opens and the host stays small', T, async (t) => {
  const world = await World.open(t, { name: 'flood' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: [
      { waitSignal: 'SIGUSR1' },
      { flood: GiB },
      ...LISTEN,
      { waitRequest: '/app/train' },
      { flood: GiB, aside: true },
    ],
  });
  const app = marovel.launch();
  await waitForStatusPage(app, STARTING_PAGE.title);
  const start = await service.waitFor('start');
  const before = memoryOf(app.pid);

  process.kill(start.pid, 'SIGUSR1');
  const { address } = await service.waitFor('listening', { timeout: 120000 });
  await service.waitFor('flooded', { count: 2, timeout: 120000 });
  const page = await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace', timeout: 60000 });
  assert.deepEqual(page.headings.map((h) => h.text), ['Fault workspace']);
  const after = memoryOf(app.pid);

  const growth = after.hwm - before.rss;
  t.diagnostic(`host memory: ${mib(before.rss)} before the flood, peak ${mib(after.hwm)} and ` +
    `${mib(after.rss)} after 2 GiB of output (growth ${mib(growth)}, bound ${mib(FLOOD_MEMORY_BOUND_KIB)})`);
  assert.ok(growth < FLOOD_MEMORY_BOUND_KIB, `the host grew by ${mib(growth)}`);
  assert.ok(app.running);
  // The service's end is the marker: every request it ever got is recorded.
  await app.quit();
  await waitUntil(() => !processAlive(start.pid), { what: 'the service to end' });
  assert.deepEqual(service.events('request').map((r) => r.path), ['/app/train'], 'one page load, no reload');
});

test('the address and a burst of log lines in one write, after 64 MiB of start-up logs: the workspace opens', T, async (t) => {
  const world = await World.open(t, { name: 'burst' });
  const marovel = new AppFolder(world);
  // A real server's start: logs, then its address with a banner and more
  // log lines written together, well past the 2000 characters the host keeps.
  const burst = `{address}\n${'log line\n'.repeat(1000)}`;
  const service = installFakeService(marovel, {
    steps: [{ flood: 64 << 20 }, { listen: true }, { print: burst }, { hang: true }],
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening', { timeout: 60000 });
  // Before the slow-start page at 20 s, which would say it was never seen.
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace', timeout: 15000 });
  assert.deepEqual(service.events('request').map((r) => r.path), ['/app/train']);
  await app.quit();
});

test('an address with a port beyond 65535, then a good one: the host waits until the bad one leaves the last 2000 characters', T, async (t) => {
  const world = await World.open(t, { name: 'port' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: [
      { listen: true },
      { print: 'http://127.0.0.1:99999\n{address}\n' },
      { waitSignal: 'SIGUSR1' },
      { fillTail: 2000, keep: '{address}\n' },
    ],
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  // The leftmost match is the bad address, which makes no URL: the good one
  // after it is not taken. The host's own slow-start page, 20 s on, is the
  // marker: no address had been taken by then.
  await waitForStatusPage(app, 'Still opening your audio library', { timeout: 40000 });
  assert.deepEqual(service.events('request'), [], 'nothing was loaded from the good address');

  // Once 2000 more characters have pushed the bad address out of the tail,
  // the good one is the leftmost match.
  process.kill(service.started.pid, 'SIGUSR1');
  const filled = await service.waitFor('filled');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  const requests = service.events('request');
  assert.deepEqual(requests.map((r) => r.path), ['/app/train']);
  assert.ok(requests[0].seq > filled.seq, 'loaded only after the filler');
  await app.quit();
});

test('binary output before the service stops: the stopped page still shows its last lines', T, async (t) => {
  const world = await World.open(t, { name: 'binary-output' });
  const marovel = new AppFolder(world);
  installFakeService(marovel, {
    steps: [
      { print: 'loading the audio library\n\u0000\u0001\u0002\u00ff core dump\n' },
      // Bytes that are no UTF-8 at all: a lone continuation byte, 0xfe, 0xff.
      { bytes: '80 fe ff 20 63 6f 72 65 0a' },
      { print: 'Error: the library at /media/audio is locked\n' },
      { exit: 2 },
    ],
  });
  const app = marovel.launch();
  const page = await waitForStatusPage(app, 'The local audio service stopped');
  assert.match(page.detail, /^loading the audio library\n/);
  assert.match(page.detail, /Error: the library at \/media\/audio is locked\n?$/);
  assert.ok(app.running);
  await app.quit();
});

test('quitting with Ctrl+Q while the service ignores SIGTERM and floods its output ends the host at once', T, async (t) => {
  const world = await World.open(t, { name: 'stubborn-flood' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    watchParent: false,
    steps: [{ ignore: 'SIGTERM' }, ...LISTEN, { waitRequest: '/app/train' }, { flood: 64 * GiB, aside: true }],
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  const { pid } = service.started;

  const quitting = Date.now();
  await pressKeys(app, 'ctrl+q');
  const status = await app.waitForExit({ timeout: 10000 });
  const took = Date.now() - quitting;
  t.diagnostic(`the host ended ${took} ms after Ctrl+Q, its service ignoring SIGTERM and printing`);
  assert.equal(status.code, 0);
  // The service got its stop request, ignored it and was not waited for:
  // it still runs after the host has gone, until the watchdog kills it.
  assert.ok(processAlive(pid), 'the service outlived the host');
  await service.waitFor('signal');
  assert.deepEqual(service.events('signal').map((r) => r.signal), ['SIGTERM']);
  await waitUntil(() => !processAlive(pid), { timeout: 10000, what: 'the stubborn service to be ended' });
});

// --- desktop-config.json ------------------------------------------------------------

// Starts the app with `config` as desktop-config.json and returns the
// environment the service was started with.
async function serviceEnvironmentWith(t, name, config) {
  const world = await World.open(t, { name });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { steps: LISTEN });
  marovel.writeConfig(config);
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  assert.ok(app.running);
  await app.quit();
  const { env } = service.started;
  return Object.fromEntries(Object.entries(env).filter(([key]) => /^MAROVEL_(DATA|RVC)/.test(key)));
}

test('desktop-config.json that is huge, deeply nested or not UTF-8: no crash, the rules decide', T, async (t) => {
  await t.test('several megabytes, the three members among them: taken', async (t) => {
    const drive = '/media/marovel-e2e-drive';
    const config = JSON.stringify({
      notes: 'n'.repeat(4 << 20),
      dataDirectory: `${drive}/data`,
      list: Array.from({ length: 100000 }, (_, i) => ({ i, s: 'x'.repeat(8) })),
      dataMarker: '/',
      rvcDirectory: `${drive}/rvc`,
    });
    assert.ok(config.length > 6 << 20);
    assert.deepEqual(await serviceEnvironmentWith(t, 'config-huge', config), {
      MAROVEL_DATA_DIR: `${drive}/data`,
      MAROVEL_DATA_MARKER: '/',
      MAROVEL_RVC_DIR: `${drive}/rvc`,
    });
  });

  await t.test('a hundred thousand levels deep in another member: taken', async (t) => {
    const depth = 100000;
    const config = `{"dataDirectory":"/srv/audio","deep":${'['.repeat(depth)}${']'.repeat(depth)},"rvcDirectory":null}`;
    assert.deepEqual(await serviceEnvironmentWith(t, 'config-deep', config), { MAROVEL_DATA_DIR: '/srv/audio' });
  });

  await t.test('a hundred thousand levels deep in dataMarker: not a string, the file is ignored', async (t) => {
    const depth = 100000;
    const config = `{"dataDirectory":"/srv/audio","dataMarker":${'{"a":'.repeat(depth)}1${'}'.repeat(depth)}}`;
    assert.deepEqual(await serviceEnvironmentWith(t, 'config-deep-marker', config), {});
  });

  await t.test('UTF-16 with a byte-order mark: not UTF-8 JSON, the file is ignored', async (t) => {
    // Were it read, its missing marker would stop start-up.
    const text = '\ufeff{"dataDirectory":"/srv/audio","dataMarker":"/nonexistent/marker"}';
    const world = await World.open(t, { name: 'config-utf16' });
    const marovel = new AppFolder(world);
    const service = installFakeService(marovel, { steps: LISTEN });
    marovel.writeConfig(Buffer.from(text, 'utf16le'));
    const app = marovel.launch();
    const { address } = await service.waitFor('listening');
    await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
    const { env } = service.started;
    assert.equal(env.MAROVEL_DATA_DIR, undefined);
    assert.equal(env.MAROVEL_DATA_MARKER, undefined);
    await app.quit();
  });
});
