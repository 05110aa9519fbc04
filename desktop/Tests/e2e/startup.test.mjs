// Starting and quitting the app folder: the window's first pages, the local
// service it starts, and what is left once it has quit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { installFakeService, usualServiceEnvironment } from './support/fake-service.mjs';
import { pressKeys, mainWindow } from './support/input.mjs';
import { processAlive, webProcessesOf } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { STARTING_PAGE, fakeWorkspaceAt, shownPage, waitForPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 60000 };

test('opens on the starting page and gives the service exactly its command, folder and environment', T, async (t) => {
  const world = await World.open(t, { name: 'starting' });
  const marovel = new AppFolder(world);
  // A runtime that never announces an address keeps the starting page up.
  const fake = installFakeService(marovel, { steps: [{ hang: true }] });
  const app = marovel.launch([], { env: { MAROVEL_E2E_LEAK: 'must not reach the service' } });

  assert.deepEqual(await waitForStatusPage(app, STARTING_PAGE.title), STARTING_PAGE);
  const win = await mainWindow(app);
  assert.ok(win.width >= 820 && win.height >= 600, `window of ${win.width}x${win.height}`);

  const start = await fake.waitFor('start');
  const runtime = path.join(marovel.resources, 'runtime');
  assert.deepEqual(start.argv, [path.join(runtime, 'bin', 'node'), path.join(runtime, 'server', 'index.mjs')]);
  assert.equal(start.cwd, runtime);
  assert.equal(start.ppid, app.pid);
  assert.deepEqual(start.env, usualServiceEnvironment(marovel, app));

  // Quitting asks the service to stop, once: its end closes the record.
  assert.equal((await app.quit('SIGTERM')).code, 0);
  await waitUntil(() => !processAlive(start.pid), { what: 'the service to end' });
  assert.deepEqual(fake.events('signal').map((r) => r.signal), ['SIGTERM']);
});

test('opens the demo workspace at /app/train, and Ctrl+Q leaves no service behind', T, async (t) => {
  const world = await World.open(t, { name: 'workspace' });
  const app = new AppFolder(world).launch();
  const service = await app.waitForService();
  const first = await service.waitForEvent((e) => e.type === 'page', { what: 'the first page request' });
  assert.equal(first.path, '/app/train');
  const page = await waitForPage(app, (p) => p.uri === `${service.url}/app/train`, { what: 'the workspace' });
  assert.ok(page.headings.some((h) => h.level === 1 && h.text === 'Train a voice'), JSON.stringify(page.headings));
  await service.waitForEvent((e) => e.type === 'ready');

  await pressKeys(app, 'ctrl+q');
  assert.equal((await app.waitForExit()).code, 0);
  await waitUntil(() => app.leftovers().length === 0, { what: 'the service to end with the app' });
});

// A service whose output reaches the pipe a byte at a time, with pauses of
// up to 100 ms inside its address: the whole address is opened, never the
// port's first digits (a port of five digits, as the system hands out, is
// whole at its fifth; one of four at the line end). The last prints its
// address and nothing more, not even a line end: the output's silence ends
// the port.
test('an address written a byte at a time, with pauses, opens whole; so does one with nothing after it', T, async (t) => {
  const cases = [
    { name: 'trickle', steps: [{ listen: true }, { trickle: 'listening on {address}\n', pauses: [2, 2, 100, 40] }] },
    { name: 'trickle-four-digits',
      steps: [{ listen: true, shortPort: true }, { trickle: 'listening on {address}\n', pauses: [2, 100, 2, 60] }] },
    { name: 'no-line-end',
      steps: [{ listen: true, shortPort: true }, { print: 'listening on ' }, { trickle: '{address}', pauses: [2] }] },
  ];
  for (const { name, steps } of cases) {
    const world = await World.open(t, { name: `address-${name}` });
    const marovel = new AppFolder(world);
    const fake = installFakeService(marovel, { steps: [...steps, { hang: true }] });
    const app = marovel.launch();
    const { address } = await fake.waitFor('listening');
    await fake.waitFor('trickled');
    await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: `${name}: the workspace at ${address}` });
    const written = fake.events('trickled')[0].at;
    const asked = fake.events('request').find((r) => r.path === '/app/train').at;
    t.diagnostic(`${name}: last byte written to the page asked for: ${asked - written} ms`);
    const requests = fake.events('request').map((r) => r.path);
    assert.deepEqual(requests.filter((p) => p.startsWith('/app/')), ['/app/train'], name);
    assert.equal(shownPage(app)?.uri, `${address}/app/train`, name);
    assert.equal((await app.quit('SIGTERM')).code, 0);
  }
});

test('without a GPU the window\'s process loads no GL driver, and its web process keeps EGL', T, async (t) => {
  const renderNodes = fs.existsSync('/dev/dri') ? fs.readdirSync('/dev/dri').filter((n) => n.startsWith('renderD')) : [];
  if (renderNodes.length) {
    t.skip(`this machine has render nodes (${renderNodes.join(', ')}): GTK keeps its GL`);
    return;
  }
  const world = await World.open(t, { name: 'no-gl' });
  const app = new AppFolder(world).launch();
  const service = await app.waitForService();
  await service.waitForEvent((e) => e.type === 'ready');
  // The files a process maps, by name without their version numbers.
  const mapped = (pid) => [...new Set(fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')
    .map((line) => path.basename(line.split(/\s+/)[5] ?? '').replace(/\.so[.\d]*$/, '.so')).filter(Boolean))];
  const drivers = (names) => names.filter((n) => /^(swrast_dri|libEGL_mesa|libLLVM-[\d.]+)\.so$/.test(n));
  assert.deepEqual(drivers(mapped(app.pid)), [], "the window's process maps no GL driver");
  const [web] = webProcessesOf(app.pid);
  assert.ok(web, 'a web process runs');
  assert.ok(drivers(mapped(web.pid)).includes('libEGL_mesa.so'), 'the web process has its EGL driver');
  const webEnv = fs.readFileSync(`/proc/${web.pid}/environ`, 'utf8').split('\0');
  assert.ok(!webEnv.some((v) => v.startsWith('__EGL_VENDOR_LIBRARY_FILENAMES=')), 'the hidden vendor list reached the web process');
  assert.doesNotMatch(app.output, /Disabled hardware acceleration/, 'WebKit\'s note on GTK without GL is dropped');
  await app.quit();
});

test('shows "App resources missing" when the web build has no index.html, and starts nothing', T, async (t) => {
  const world = await World.open(t, { name: 'no-index' });
  const marovel = new AppFolder(world);
  marovel.removeFile('lib/marovel/runtime/web/index.html');
  const fake = installFakeService(marovel, { steps: [{ serve: true }] });
  const app = marovel.launch();
  assert.deepEqual(await waitForStatusPage(app, 'App resources missing'), {
    title: 'App resources missing',
    detail: 'The local service or web build is missing. Run the desktop build script again.',
  });
  assert.deepEqual(app.services(), []);
  // The host's end is the marker: nothing it could still have started.
  await app.quit();
  assert.deepEqual(fake.records(), [], 'no service was started');
});

test('shows "The local audio service stopped" with the tail of what it printed', T, async (t) => {
  const world = await World.open(t, { name: 'early-exit' });
  const marovel = new AppFolder(world);
  installFakeService(marovel, {
    steps: [
      { print: 'loading the audio library\n' },
      { stderr: 'the library at /media/audio is locked by another program\n' },
      { exit: 3 },
    ],
  });
  const app = marovel.launch();
  const page = await waitForStatusPage(app, 'The local audio service stopped');
  assert.equal(page.detail,
    'loading the audio library\nthe library at /media/audio is locked by another program\n');
  assert.ok(app.running, 'the window stays open');
  await app.quit();
});

test('quits at once when the service ignores SIGTERM', T, async (t) => {
  const world = await World.open(t, { name: 'stubborn' });
  const marovel = new AppFolder(world);
  const fake = installFakeService(marovel, { steps: [{ ignore: 'SIGTERM' }, { serve: true }] });
  const app = marovel.launch();
  const service = await app.waitForService();
  await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  const quitting = Date.now();
  assert.equal((await app.quit('SIGTERM', { timeout: 5000 })).code, 0);
  const waited = Date.now() - quitting;
  // The stubborn service got its stop request; the host did not wait for it.
  const asked = await fake.waitFor('signal');
  assert.equal(asked.signal, 'SIGTERM');
  t.diagnostic(`the host quit ${waited} ms after SIGTERM while its service ignored SIGTERM`);
});

test('desktop-config.json: a missing storage marker stops start-up; the data folder reaches the service', T, async (t) => {
  await t.test('marker missing', async (t) => {
    const world = await World.open(t, { name: 'marker' });
    const marovel = new AppFolder(world);
    const fake = installFakeService(marovel, { steps: [{ serve: true }] });
    const marker = path.join(world.root, 'drive', '.marovel-library');
    marovel.writeConfig({ dataDirectory: path.join(world.root, 'drive'), dataMarker: marker });
    const app = marovel.launch();
    assert.deepEqual(await waitForStatusPage(app, 'Connect your Samsung drive'), {
      title: 'Connect your Samsung drive',
      detail: `Marovel could not find its storage marker at ${marker}. Connect the drive, then reopen the app.`,
    });
    await app.quit();
    assert.deepEqual(fake.records(), [], 'no service was started');
  });

  await t.test('data folder missing: the service says so on the stopped page', async (t) => {
    const world = await World.open(t, { name: 'no-data' });
    const marovel = new AppFolder(world);
    const folder = path.join(world.root, 'unplugged');
    marovel.writeConfig({ dataDirectory: folder });
    const app = marovel.launch();
    const page = await waitForStatusPage(app, 'The local audio service stopped');
    assert.equal(page.detail, `The data folder ${folder} does not exist.\n`);
    await app.quit();
  });

  await t.test('data folder present: the demo service keeps its event log there', async (t) => {
    const world = await World.open(t, { name: 'data' });
    const folder = path.join(world.root, 'library');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, '.marker'), '');
    const marovel = new AppFolder(world);
    marovel.writeConfig({ dataDirectory: folder, dataMarker: path.join(folder, '.marker'), rvcDirectory: null });
    const app = marovel.launch();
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
