// The app folder with the demo service: the window's web process killed by
// its pid (as the out-of-memory killer would) comes back by itself, the page
// requested again and its script run, without a second service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { servicesOf, webProcessesOf } from './support/procfs.mjs';
import { asStatusPage, shownPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };

test('a killed web process: the workspace is back within seconds, the service started once', T, async (t) => {
  const world = await World.open(t, { name: 'renderer' });
  const marovel = new AppFolder(world);
  const app = marovel.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });

  const processes = webProcessesOf(app.pid);
  assert.ok(processes.length > 0, 'the host has a web process');
  const victim = processes[processes.length - 1].pid;
  const killedAt = Date.now();
  process.kill(victim, 'SIGKILL');

  const log = service.cursor(ready.seq);
  const page = await log.next((e) => e.type === 'page', { what: 'the page requested again' });
  const again = await log.next((e) => e.type === 'ready', { what: 'the page script to run again' });
  const tookMs = Date.now() - killedAt;
  t.diagnostic(`recovery: kill to page script run again ${tookMs} ms`);
  assert.equal(page.path, '/app/train');
  assert.equal(again.path, '/app/train');
  assert.ok(!webProcessesOf(app.pid).some((p) => p.pid === victim));

  // A deep link works on the page that came back; it is also the marker:
  // a second reload would have come before it.
  const link = await marovel.openLinks(['marovel://studio/app/choir-studio']);
  assert.equal(link.code, 0, link.output);
  const { marker: moved, passed } = await log.upTo((e) => e.type === 'navigate', { what: 'the deep link' });
  assert.equal(moved.detail, '/app/choir-studio');
  assert.deepEqual(passed.filter((e) => e.type === 'page' || e.type === 'ready'), [], 'no second reload');
  // Once, and with the same service.
  const events = await service.events();
  assert.equal(events.filter((e) => e.type === 'page').length, 2);
  assert.equal(events.filter((e) => e.type === 'listening').length, 1);
  assert.equal(servicesOf(app.pid).length, 1);
  assert.ok(app.running);
  await app.quit();
});

test('the crash-loop page: a deep link brings the workspace back, and once it has stayed up a later end is recovered', T, async (t) => {
  const world = await World.open(t, { name: 'renderer-loop' });
  const marovel = new AppFolder(world);
  const app = marovel.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  const log = service.cursor(ready.seq);
  const killNewest = () => {
    const processes = webProcessesOf(app.pid);
    assert.ok(processes.length > 0, 'the host has a web process');
    process.kill(processes[processes.length - 1].pid, 'SIGKILL');
  };

  // Two ends in a row: recovered once, then the crash-loop page.
  killNewest();
  await log.next((e) => e.type === 'page', { what: 'the page requested again' });
  killNewest();
  await waitForStatusPage(app, 'The workspace stopped responding');

  // A deep link brings the workspace back from it.
  assert.equal((await marovel.openLinks(['marovel://studio/app/choir-studio'])).code, 0);
  const back = await log.next((e) => e.type === 'ready', { what: "the link's view" });
  assert.equal(back.path, '/app/choir-studio');
  // The rule is about time: the page has to stay up longer than the loop
  // window (10 s) before a single end is bad luck again.
  await new Promise((resolve) => setTimeout(resolve, 11000));
  const killedAt = Date.now();
  killNewest();
  const again = await log.next((e) => e.type === 'ready', { what: 'the page to come back after the reset' });
  t.diagnostic(`recovery after the reset: kill to page script run again ${Date.now() - killedAt} ms`);
  assert.equal(again.path, '/app/choir-studio');
  assert.equal(asStatusPage(shownPage(app)), null, 'no status page');
  assert.equal(servicesOf(app.pid).length, 1);
  assert.ok(app.running);
  await app.quit();
});
