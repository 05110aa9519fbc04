// Clicking through the demo workspace with the real pointer: outside links go
// to the default browser, downloads land in ~/Downloads, and the workspace
// stays on screen throughout. Then the service dies, and a studio load to it
// shows the load failure.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { World, processAlive, waitUntil, workspaceDir } from './support/harness.mjs';

const T = { timeout: 90000 };

async function assertWorkspaceShown(world, service, studioPath) {
  const page = world.page();
  assert.equal(page?.uri, `${service.url}${studioPath}`, `the workspace stays: ${JSON.stringify(page)}`);
}

test('outside links open in the default browser and downloads land in ~/Downloads, the workspace staying', T, async (t) => {
  const world = await World.open(t, { name: 'clicks' });
  const browser = world.installFakeBrowser();
  const app = world.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await world.waitForPage((p) => p.uri === `${service.url}/app/train`);

  await world.click(ready, 'outside-link');
  await waitUntil(() => browser.opened().length === 1, { what: 'the browser to be asked' });
  await world.click(ready, 'new-window-link');
  await waitUntil(() => browser.opened().length === 2, { what: 'the browser to be asked again' });
  assert.deepEqual(browser.opened(), ['https://example.org/', 'https://example.org/']);
  await assertWorkspaceShown(world, service, '/app/train');

  const expectedTake = Buffer.from(await (await service.get('/api/attachment')).arrayBuffer());
  await world.click(ready, 'attachment-link');
  assert.deepEqual(await world.waitForDownload('marovel-demo-take.txt', { size: expectedTake.length }), expectedTake);
  await world.click(ready, 'attachment-link');
  assert.deepEqual(await world.waitForDownload('marovel-demo-take-2.txt', { size: expectedTake.length }), expectedTake);

  const notes = fs.readFileSync(path.join(workspaceDir, 'web', 'samples', 'session-notes.txt'));
  await world.click(ready, 'download-link');
  assert.deepEqual(await world.waitForDownload('session-notes.txt', { size: notes.length }), notes);

  assert.deepEqual(world.downloadedNames(), ['marovel-demo-take-2.txt', 'marovel-demo-take.txt', 'session-notes.txt']);
  await assertWorkspaceShown(world, service, '/app/train');
  const events = await service.events();
  assert.deepEqual(events.filter((e) => e.type === 'page').map((e) => e.path), ['/app/train'],
    'the workspace was never reloaded');
  assert.equal(browser.opened().length, 2, 'nothing else went to the browser');
  await app.quit();
});

test('a studio load to a service that has stopped shows "Marovel could not load"', T, async (t) => {
  const world = await World.open(t, { name: 'stopped' });
  // A workspace page that does not take studio requests over, so that the
  // host loads the studio itself.
  world.replaceFile('lib/marovel/runtime/web/index.html',
    '<!doctype html><html lang="en"><meta charset="utf-8"><title>Plain</title><h1>Plain workspace</h1></html>');
  const app = world.launch();
  const service = await app.waitForService();
  await world.waitForPage((p) => p.uri === `${service.url}/app/train` && p.title === 'Plain');

  process.kill(service.pid, 'SIGKILL');
  // Reaped by the host: its exit has been seen.
  await waitUntil(() => !fs.existsSync(`/proc/${service.pid}`), { what: 'the host to reap its service' });
  assert.equal(world.page()?.uri, `${service.url}/app/train`, 'a stop after start-up shows nothing');

  assert.equal((await world.run(['marovel://studio/app/generate'])).code, 0);
  const page = await world.waitForStatusPage('Marovel could not load');
  assert.match(page.detail, /Could not connect to 127\.0\.0\.1: Connection refused/);
  assert.ok(app.running);
  assert.ok(!processAlive(service.pid));
  await app.quit();
});

test('file inputs open a chooser: the chosen file reaches the page, a cancelled one leaves it empty', T, async (t) => {
  const world = await World.open(t, { name: 'files' });
  const take = path.join(world.home, 'take-one.wav');
  fs.writeFileSync(take, 'RIFF take one');
  const app = world.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await world.waitForPage((p) => p.uri === `${service.url}/app/train`);

  await world.click(ready, 'single-file');
  const chooser = await world.waitForDialog();
  world.chooseFile(chooser.id, take);
  const chosen = await service.waitForEvent((e) => e.type === 'files', { what: 'the chosen file' });
  assert.deepEqual({ input: chosen.input, names: chosen.names, sizes: chosen.sizes },
    { input: 'single', names: ['take-one.wav'], sizes: [13] });

  await world.click(ready, 'multiple-files');
  const second = await world.waitForDialog();
  world.dismiss(second.id);
  const cancelled = await service.waitForEvent((e) => e.type === 'files', { after: chosen.seq, what: 'the cancel' });
  assert.deepEqual({ input: cancelled.input, cancelled: cancelled.cancelled }, { input: 'multiple', cancelled: true });
  await assertWorkspaceShown(world, service, '/app/train');
  await app.quit();
});
