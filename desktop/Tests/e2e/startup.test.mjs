// Starting and quitting the app folder: the window's first pages, the local
// service it starts, and what is left once it has quit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { STARTING_PAGE, World, processAlive, waitUntil } from './support/harness.mjs';

const T = { timeout: 60000 };

test('opens on the starting page and gives the service exactly its command, folder and environment', T, async (t) => {
  const world = await World.open(t, { name: 'starting' });
  // A runtime that never announces an address keeps the starting page up.
  const probe = world.installProbe([{ hang: true }]);
  const app = world.launch([], { env: { MAROVEL_E2E_LEAK: 'must not reach the service' } });

  assert.deepEqual(await world.waitForStatusPage(STARTING_PAGE.title), STARTING_PAGE);
  const win = await world.window();
  assert.ok(win.width >= 820 && win.height >= 600, `window of ${win.width}x${win.height}`);

  const start = await waitUntil(() => probe.records().find((r) => r.event === 'start'),
    { what: 'the service to start' });
  const runtime = path.join(world.resources, 'runtime');
  assert.deepEqual(start.argv, [path.join(runtime, 'bin', 'node'), path.join(runtime, 'server', 'index.mjs')]);
  assert.equal(start.cwd, runtime);
  assert.equal(start.ppid, app.pid);
  assert.deepEqual(start.env, {
    HOME: world.home,
    PATH: `${path.join(runtime, 'bin')}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin`,
    LANG: 'en_US.UTF-8',
    MAROVEL_API_PORT: '0',
    MAROVEL_DESKTOP: '1',
    MAROVEL_DESKTOP_PARENT_PID: String(app.pid),
    MAROVEL_WEB_DIST: path.join(runtime, 'web'),
  });

  // Quitting asks the service to stop, once.
  assert.equal((await app.quit('SIGTERM')).code, 0);
  await waitUntil(() => !processAlive(start.pid), { what: 'the service to end' });
  assert.deepEqual(probe.records().filter((r) => r.event === 'signal').map((r) => r.signal), ['SIGTERM']);
});

test('opens the demo workspace at /app/train, and Ctrl+Q leaves no service behind', T, async (t) => {
  const world = await World.open(t, { name: 'workspace' });
  const app = world.launch();
  const service = await app.waitForService();
  const first = await service.waitForEvent((e) => e.type === 'page', { what: 'the first page request' });
  assert.equal(first.path, '/app/train');
  const page = await world.waitForPage((p) => p.uri === `${service.url}/app/train`, { what: 'the workspace' });
  assert.ok(page.headings.some((h) => h.level === 1 && h.text === 'Train a voice'), JSON.stringify(page.headings));
  await service.waitForEvent((e) => e.type === 'ready');

  await world.key('ctrl+q');
  assert.equal((await app.waitForExit()).code, 0);
  await waitUntil(() => world.leftovers().length === 0, { what: 'the service to end with the app' });
});

test('shows "App resources missing" when the web build has no index.html, and starts nothing', T, async (t) => {
  const world = await World.open(t, { name: 'no-index' });
  world.removeFile('lib/marovel/runtime/web/index.html');
  const probe = world.installProbe([{ serve: true }]);
  const app = world.launch();
  assert.deepEqual(await world.waitForStatusPage('App resources missing'), {
    title: 'App resources missing',
    detail: 'The local service or web build is missing. Run the desktop build script again.',
  });
  assert.deepEqual(probe.records(), [], 'no service was started');
  assert.deepEqual(app.services(), []);
  await app.quit();
});

test('shows "The local audio service stopped" with the tail of what it printed', T, async (t) => {
  const world = await World.open(t, { name: 'early-exit' });
  world.installProbe([
    { print: 'loading the audio library\n' },
    { stderr: 'the library at /media/audio is locked by another program\n' },
    { exit: 3 },
  ]);
  const app = world.launch();
  const page = await world.waitForStatusPage('The local audio service stopped');
  assert.equal(page.detail,
    'loading the audio library\nthe library at /media/audio is locked by another program\n');
  assert.ok(app.running, 'the window stays open');
  await app.quit();
});

test('quits at once when the service ignores SIGTERM', T, async (t) => {
  const world = await World.open(t, { name: 'stubborn' });
  const probe = world.installProbe([{ ignoreSigterm: true }, { serve: true }]);
  const app = world.launch();
  const service = await app.waitForService();
  await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  const quitting = Date.now();
  assert.equal((await app.quit('SIGTERM', { timeout: 5000 })).code, 0);
  const waited = Date.now() - quitting;
  // The stubborn service got its stop request; the host did not wait for it.
  await waitUntil(() => probe.records().some((r) => r.event === 'signal' && r.signal === 'SIGTERM'),
    { what: 'the service to be asked to stop' });
  t.diagnostic(`the host quit ${waited} ms after SIGTERM while its service ignored SIGTERM`);
});

test('desktop-config.json: a missing storage marker stops start-up; the data folder reaches the service', T, async (t) => {
  await t.test('marker missing', async (t) => {
    const world = await World.open(t, { name: 'marker' });
    const probe = world.installProbe([{ serve: true }]);
    const marker = path.join(world.root, 'drive', '.marovel-library');
    world.writeConfig({ dataDirectory: path.join(world.root, 'drive'), dataMarker: marker });
    const app = world.launch();
    assert.deepEqual(await world.waitForStatusPage('Connect your Samsung drive'), {
      title: 'Connect your Samsung drive',
      detail: `Marovel could not find its storage marker at ${marker}. Connect the drive, then reopen the app.`,
    });
    assert.deepEqual(probe.records(), [], 'no service was started');
    await app.quit();
  });

  await t.test('data folder missing: the service says so on the stopped page', async (t) => {
    const world = await World.open(t, { name: 'no-data' });
    const folder = path.join(world.root, 'unplugged');
    world.writeConfig({ dataDirectory: folder });
    const app = world.launch();
    const page = await world.waitForStatusPage('The local audio service stopped');
    assert.equal(page.detail, `The data folder ${folder} does not exist.\n`);
    await app.quit();
  });

  await t.test('data folder present: the demo service keeps its event log there', async (t) => {
    const world = await World.open(t, { name: 'data' });
    const folder = path.join(world.root, 'library');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, '.marker'), '');
    world.writeConfig({ dataDirectory: folder, dataMarker: path.join(folder, '.marker'), rvcDirectory: null });
    const app = world.launch();
    const service = await app.waitForService();
    await service.waitForEvent((e) => e.type === 'ready');
    const [info] = app.services();
    assert.equal(info.env.MAROVEL_DATA_DIR, folder);
    assert.equal(info.env.MAROVEL_DATA_MARKER, path.join(folder, '.marker'));
    assert.equal(info.env.MAROVEL_RVC_DIR, undefined);
    const logged = fs.readFileSync(path.join(folder, 'marovel-demo', 'events.jsonl'), 'utf8')
      .split('\n').filter(Boolean).map((line) => JSON.parse(line));
    assert.deepEqual(logged.filter((e) => e.type === 'page').map((e) => e.path), ['/app/train']);
    await app.quit();
  });
});
