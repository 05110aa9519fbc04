// Clicking through the demo workspace with the real pointer: outside links go
// to the default browser, downloads land in ~/Downloads, and the workspace
// stays on screen throughout. Then the service dies, and a studio load to it
// shows the load failure.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { downloadedNames, waitForDownload } from './support/downloads.mjs';
import { chooseFile, click, dismiss, waitForDialog } from './support/input.mjs';
import { processAlive, processReaped } from './support/procfs.mjs';
import { workspaceDir } from './support/repo.mjs';
import { waitUntil } from './support/wait.mjs';
import { asStatusPage, shownPage, waitForPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 90000 };

async function assertWorkspaceShown(app, service, studioPath) {
  const page = shownPage(app);
  assert.equal(page?.uri, `${service.url}${studioPath}`, `the workspace stays: ${JSON.stringify(page)}`);
}

test('outside links open in the default browser and downloads land in ~/Downloads, the workspace staying', T, async (t) => {
  const world = await World.open(t, { name: 'clicks' });
  const browser = world.installFakeBrowser();
  const app = new AppFolder(world).launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await waitForPage(app, (p) => p.uri === `${service.url}/app/train`);

  await click(app, ready, 'outside-link');
  await waitUntil(() => browser.opened().length === 1, { what: 'the browser to be asked' });
  await click(app, ready, 'new-window-link');
  await waitUntil(() => browser.opened().length === 2, { what: 'the browser to be asked again' });
  assert.deepEqual(browser.opened(), ['https://example.org/', 'https://example.org/']);
  await assertWorkspaceShown(app, service, '/app/train');

  const expectedTake = Buffer.from(await (await service.get('/api/attachment')).arrayBuffer());
  await click(app, ready, 'attachment-link');
  assert.deepEqual(await waitForDownload(world, 'marovel-demo-take.txt', { size: expectedTake.length }), expectedTake);
  await click(app, ready, 'attachment-link');
  assert.deepEqual(await waitForDownload(world, 'marovel-demo-take-2.txt', { size: expectedTake.length }), expectedTake);

  const notes = fs.readFileSync(path.join(workspaceDir, 'web', 'samples', 'session-notes.txt'));
  await click(app, ready, 'download-link');
  assert.deepEqual(await waitForDownload(world, 'session-notes.txt', { size: notes.length }), notes);

  assert.deepEqual(downloadedNames(world), ['marovel-demo-take-2.txt', 'marovel-demo-take.txt', 'session-notes.txt']);
  await assertWorkspaceShown(app, service, '/app/train');
  const events = await service.events();
  assert.deepEqual(events.filter((e) => e.type === 'page').map((e) => e.path), ['/app/train'],
    'the workspace was never reloaded');
  // One more outside link as the marker: the browser's next entry is its,
  // so the downloads sent nothing to the browser before it.
  await click(app, ready, 'outside-link');
  await waitUntil(() => browser.opened().length >= 3, { what: 'the browser to be asked a third time' });
  assert.deepEqual(browser.opened(), Array(3).fill('https://example.org/'), 'nothing else went to the browser');
  await app.quit();
});

test('a studio load to a service that has stopped shows "Marovel could not load"', T, async (t) => {
  const world = await World.open(t, { name: 'stopped' });
  const marovel = new AppFolder(world);
  // A workspace page that does not take studio requests over, so that the
  // host loads the studio itself.
  marovel.replaceFile('lib/marovel/runtime/web/index.html',
    '<!doctype html><html lang="en"><meta charset="utf-8"><title>Plain</title><h1>Plain workspace</h1></html>');
  const app = marovel.launch();
  const service = await app.waitForService();
  await waitForPage(app, (p) => p.uri === `${service.url}/app/train` && p.title === 'Plain');

  process.kill(service.pid, 'SIGKILL');
  // Reaped by the host: its exit has been seen. A second instance without
  // links then goes through the host's main loop after that exit.
  await waitUntil(() => processReaped(service.pid), { what: 'the host to reap its service' });
  assert.equal((await marovel.openLinks([])).code, 0);
  assert.equal(shownPage(app)?.uri, `${service.url}/app/train`, 'a stop after start-up shows nothing');

  // Every page the window shows from here until the load failure is the
  // workspace or that failure.
  const shown = new Set();
  assert.equal((await marovel.openLinks(['marovel://studio/app/generate'])).code, 0);
  const page = await waitForStatusPage(app, 'Marovel could not load',
    { onPage: (p) => shown.add(asStatusPage(p)?.title ?? p.uri) });
  assert.deepEqual([...shown].filter((s) => s !== `${service.url}/app/train` && s !== 'Marovel could not load'), [],
    'no other page on the way');
  assert.match(page.detail, /Could not connect to 127\.0\.0\.1: Connection refused/);
  assert.ok(app.running);
  assert.ok(!processAlive(service.pid));
  await app.quit();
});

test('file inputs open a chooser: the chosen file reaches the page, a cancelled one leaves it empty', T, async (t) => {
  const world = await World.open(t, { name: 'files' });
  const take = path.join(world.home, 'take-one.wav');
  fs.writeFileSync(take, 'RIFF take one');
  const app = new AppFolder(world).launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await waitForPage(app, (p) => p.uri === `${service.url}/app/train`);

  await click(app, ready, 'single-file');
  const chooser = await waitForDialog(app);
  chooseFile(app, chooser, take);
  const chosen = await service.waitForEvent((e) => e.type === 'files', { what: 'the chosen file' });
  assert.deepEqual({ input: chosen.input, names: chosen.names, sizes: chosen.sizes },
    { input: 'single', names: ['take-one.wav'], sizes: [13] });

  await click(app, ready, 'multiple-files');
  const second = await waitForDialog(app);
  dismiss(app, second);
  const cancelled = await service.waitForEvent((e) => e.type === 'files', { after: chosen.seq, what: 'the cancel' });
  assert.deepEqual({ input: cancelled.input, cancelled: cancelled.cancelled }, { input: 'multiple', cancelled: true });
  await assertWorkspaceShown(app, service, '/app/train');
  await app.quit();
});
