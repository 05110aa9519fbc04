// What pages written for the common browsers get in the window, with a
// workspace service of their own kind (support/page-features/): the files
// they make are saved by a real click (a page saving in a loop gets a
// few), shared memory under cross-origin isolation reaches a worker and an
// AudioWorklet, their own file system holds 8 MiB within a run and
// nothing of it in the next, and a screen wake lock reaches the desktop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as pause } from 'node:timers/promises';

import { AppFolder } from './support/app.mjs';
import { downloadedNames, waitForDownload } from './support/downloads.mjs';
import { startFakeInhibitPortal } from './support/inhibit-portal.mjs';
import { click } from './support/input.mjs';
import { processInfo, webProcessesOf } from './support/procfs.mjs';
import { supportDir } from './support/repo.mjs';
import { waitUntil } from './support/wait.mjs';
import { shownPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };
const SHARED_MEMORY = 'JSC_useSharedArrayBuffer';
const features = path.join(supportDir, 'page-features');

// The app folder with the page-features service, `page` as its start page.
function withFeaturesWorkspace(world, page) {
  const marovel = new AppFolder(world);
  marovel.replaceFile('lib/marovel/runtime/server/index.mjs', fs.readFileSync(path.join(features, 'server.mjs')));
  for (const name of fs.readdirSync(features).filter((n) => n !== 'server.mjs'))
    marovel.replaceFile(`lib/marovel/runtime/web/${name}`, fs.readFileSync(path.join(features, name)));
  marovel.replaceFile('lib/marovel/runtime/web/index.html', fs.readFileSync(path.join(features, page)));
  return marovel;
}

// What the page-features pages send: byte i is (i * 7 + 3) mod 256.
function patternBytes(count) {
  return Buffer.from(Array.from({ length: count }, (_, i) => (i * 7 + 3) & 255));
}

test('a blob and a data address with the download attribute are saved by a click, under their names', T, async (t) => {
  const world = await World.open(t, { name: 'page-files' });
  const browser = world.installFakeBrowser();
  const app = withFeaturesWorkspace(world, 'downloads.html').launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the exports page' });
  const take = patternBytes(65536);

  await click(app, ready, 'blob-link');
  assert.deepEqual(await waitForDownload(world, 'take.wav', { size: take.length }), take);
  await click(app, ready, 'data-link');
  const notes = Buffer.from('verse, chorus, é\n');
  assert.deepEqual(await waitForDownload(world, 'notes.txt', { size: notes.length }), notes);
  // The export of a detached anchor from a click handler, numbered as
  // every download is.
  await click(app, ready, 'export-button');
  await service.waitForEvent((e) => e.type === 'exported', { what: 'the export' });
  assert.deepEqual(await waitForDownload(world, 'take-2.wav', { size: take.length }), take);

  // A blob without the attribute is neither shown nor handed outside; an
  // outside link after it is the marker that the browser got nothing else.
  await click(app, ready, 'view-blob-link');
  await click(app, ready, 'blob-link');
  await waitForDownload(world, 'take-3.wav', { size: take.length });
  assert.equal(shownPage(app)?.uri, `${service.url}/app/train`, 'the exports page stays');
  assert.deepEqual(downloadedNames(world), ['notes.txt', 'take-2.wav', 'take-3.wav', 'take.wav']);
  assert.deepEqual(browser.opened(), []);
  assert.equal((await app.quit()).code, 0);
});

test('a page saving in a loop gets a few files; a click exports every stem it asks for', T, async (t) => {
  const world = await World.open(t, { name: 'page-download-flood' });
  const app = withFeaturesWorkspace(world, 'download-flood.html').launch();
  const service = await app.waitForService();
  const flooded = await service.waitForEvent((e) => e.type === 'flooded', { what: 'the flood' });
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the export button' });
  // Four at once, then one per five seconds, counted from the flood's start.
  const allowed = 4 + Math.floor((flooded.ms + 1000) / 5000);
  await pause(1500);
  const saved = downloadedNames(world);
  t.diagnostic(`the flood of 60 in ${Math.round(flooded.ms)} ms saved ${saved.length}: ${saved}`);
  assert.ok(saved.length >= 4 && saved.length <= allowed, `${saved.length} files saved`);
  // Each file whole, and the first four the page started.
  const marks = saved.map((name) => {
    const bytes = fs.readFileSync(path.join(world.downloads, name));
    assert.equal(bytes.length, 4096, name);
    assert.ok(bytes.every((b) => b === bytes[0]), name);
    return bytes[0];
  });
  assert.deepEqual(marks.slice().sort((a, b) => a - b).slice(0, 4), [0, 1, 2, 3]);

  await click(app, ready, 'export-button');
  await service.waitForEvent((e) => e.type === 'exported', { what: 'the export' });
  for (let i = 0; i < 10; i++)
    assert.deepEqual(await waitForDownload(world, `stem-${i}.wav`, { size: 4096 }), Buffer.alloc(4096, 100 + i));
  assert.equal(downloadedNames(world).length, saved.length + 10);
  assert.equal((await app.quit()).code, 0);
});

test('a screen wake lock keeps the desktop from going idle until the page releases it', T, async (t) => {
  const world = await World.open(t, { name: 'page-wake-lock' });
  const portal = await startFakeInhibitPortal(world);
  const app = withFeaturesWorkspace(world, 'wake-lock.html').launch();
  const service = await app.waitForService();
  const locked = await service.waitForEvent((e) => e.type === 'locked', { what: 'the wake lock' });
  assert.deepEqual({ ...locked, seq: undefined }, { type: 'locked', released: false, state: 'granted', seq: undefined });
  // WebKit's web process asks the portal to keep the session from idling (flag 8).
  const inhibit = await waitUntil(() => portal.calls().find((c) => c.call === 'Inhibit'), { what: 'the inhibition' });
  assert.equal(inhibit.flags, 8);
  await pause(500);
  assert.deepEqual(portal.calls().filter((c) => c.call === 'Close'), [], 'ended before the page released its lock');

  await fetch(`${service.url}/api/events`, { method: 'POST', body: JSON.stringify({ type: 'release' }) });
  const released = await service.waitForEvent((e) => e.type === 'released', { what: 'the release' });
  assert.equal(released.released, true);
  await waitUntil(() => portal.calls().find((c) => c.call === 'Close' && c.handle === inhibit.handle),
    { what: 'the inhibition to end' });
  assert.equal(portal.calls().filter((c) => c.call === 'Inhibit').length, 1);
  assert.equal((await app.quit()).code, 0);
});

test('a cross-origin isolated page shares memory with a worker and a worklet; only WebKit sees the variable', T, async (t) => {
  const world = await World.open(t, { name: 'shared-memory' });
  const browser = world.installFakeBrowser();
  // The browser writes down its environment too.
  const browserEnv = path.join(world.root, 'browser-env.txt');
  fs.writeFileSync(path.join(world.root, 'bin', 'fake-browser'),
    `#!/bin/sh\nenv > '${browserEnv}'\nprintf '%s\\n' "$1" >> '${path.join(world.root, 'browser-opened.txt')}'\n`,
    { mode: 0o755 });
  // A value of the user's own, which programs Marovel starts must keep.
  const app = withFeaturesWorkspace(world, 'isolation.html').launch([], { env: { [SHARED_MEMORY]: 'users-own' } });
  const service = await app.waitForService();
  const isolated = await service.waitForEvent((e) => e.type === 'isolation', { what: 'the isolated page' });
  assert.deepEqual(
    { isolated: isolated.isolated, sab: isolated.sharedArrayBuffer, worker: isolated.worker,
      worklet: isolated.worklet, wroteBack: isolated.wroteBack },
    { isolated: true, sab: 'function', worker: 4242, worklet: 777, wroteBack: 99 });

  // WebKit's web process has it; the service has what the host gives it
  // and nothing of the variable.
  const web = webProcessesOf(app.pid).map(({ pid }) => processInfo(pid)).filter(Boolean);
  assert.ok(web.length > 0);
  for (const info of web) assert.equal(info.env[SHARED_MEMORY], '1');
  const env = await (await service.get('/api/env')).json();
  assert.equal(env[SHARED_MEMORY], undefined);
  assert.equal(env.MAROVEL_DESKTOP, '1');
  // The page then goes to an outside address: the browser gets the user's value.
  await waitUntil(() => browser.opened().length === 1, { what: 'the browser to be asked' });
  assert.deepEqual(browser.opened(), ['https://example.org/shared-memory']);
  const seen = fs.readFileSync(browserEnv, 'utf8').split('\n').filter((line) => line.startsWith(`${SHARED_MEMORY}=`));
  assert.deepEqual(seen, [`${SHARED_MEMORY}=users-own`]);
  assert.equal((await app.quit()).code, 0);
});

test('the page\'s own file system: 8 MiB written and read back within a run, gone in the next', T, async (t) => {
  const world = await World.open(t, { name: 'own-files' });
  const marovel = withFeaturesWorkspace(world, 'storage.html');
  const dataFolder = path.join(world.dataHome, 'app.marovel.Desktop');
  // Files of website data at least as big as the page's file.
  const bigFiles = () => {
    const found = [];
    const walk = (dir) => {
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else if (entry.isFile() && fs.statSync(full, { throwIfNoEntry: false })?.size >= 8 * 1024 * 1024) found.push(full);
      }
    };
    if (fs.existsSync(dataFolder)) walk(dataFolder);
    return found;
  };

  // Each run keeps its website data in a folder of its own under runs/.
  const runFolders = () => fs.readdirSync(path.join(dataFolder, 'runs')).map((name) => path.join(dataFolder, 'runs', name));
  const runs = [];
  for (let run = 0; run < 2; run++) {
    const app = marovel.launch();
    const service = await app.waitForService();
    runs.push(await service.waitForEvent((e) => e.type === 'storage', { what: 'the own-files page' }));
    // In the second run, the first run's folder goes beside the page.
    await waitUntil(() => {
      const [folder, ...others] = runFolders();
      const files = bigFiles();
      return others.length === 0 && files.length === 1 && files[0].startsWith(folder + path.sep);
    }, { what: `this run's file only: ${bigFiles()}` });
    assert.equal((await app.quit()).code, 0);
  }
  t.diagnostic(`estimate: usage ${runs[0].usage} B, quota ${runs[0].quota} B`);
  for (const stored of runs) {
    assert.equal(stored.error, undefined);
    assert.deepEqual({ size: stored.size, sameBytes: stored.sameBytes, before: stored.before },
      { size: 8 * 1024 * 1024, sameBytes: true, before: [] });
    assert.ok(stored.usage >= 8 * 1024 * 1024 && stored.quota > stored.usage, JSON.stringify(stored));
    assert.equal(stored.syncAccess, 'NotSupportedError: Backend does not support this operation');
  }
});
