// A workspace page that hangs in a loop never swallows a deep link: the page
// cannot answer the navigate event, so the host loads the link itself; the
// hung web process cannot take that load either, so once WebKit has called
// it unresponsive for long enough the host ends it and the link's page comes
// up in a new one. The service is left alone. (The scripted fake service,
// support/fake-node.mjs.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { servicesOf, webProcessesOf } from './support/procfs.mjs';
import { fakeWorkspaceAt, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 150000 };

test('a page spinning in a loop: a deep link still opens its view, in a new web process', T, async (t) => {
  const world = await World.open(t, { name: 'hung-page' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    // The loop starts once the request that marks it has been answered.
    scripts: { '/app/train': "fetch('/spinning').then(() => { for (;;) {} });" },
    steps: LISTEN,
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  const log = service.cursor();
  await log.next((r) => r.event === 'request' && r.path === '/spinning', { what: 'the page to start its loop' });
  const hung = webProcessesOf(app.pid).map((p) => p.pid);
  assert.ok(hung.length > 0, 'the host has a web process');

  const sentAt = Date.now();
  const link = await marovel.openLinks(['marovel://studio/app/choir-studio']);
  assert.equal(link.code, 0, link.output);
  const { passed } = await log.upTo((r) => r.event === 'request' && r.path === '/app/choir-studio',
    { timeout: 60000, what: "the link's page to be requested" });
  await waitForPage(app, fakeWorkspaceAt(address, '/app/choir-studio'),
    { timeout: 20000, what: "the link's view on screen" });
  t.diagnostic(`deep link into a hung page: link sent to its view on screen ${Date.now() - sentAt} ms`);

  // Asked for once, in a new web process; the hung one is gone and the
  // service is the one that started.
  assert.deepEqual(passed.filter((r) => r.event === 'request' && r.path !== '/favicon.ico'), []);
  const now = webProcessesOf(app.pid).map((p) => p.pid);
  assert.ok(now.length > 0 && now.every((pid) => !hung.includes(pid)), `web processes ${hung} then ${now}`);
  assert.equal(service.events('start').length, 1);
  assert.equal(servicesOf(app.pid).length, 1);
  assert.ok(app.running);
  assert.equal((await app.quit()).code, 0);
});
