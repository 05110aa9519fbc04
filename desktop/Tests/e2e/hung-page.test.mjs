// A workspace page that hangs never swallows a deep link: the page cannot
// answer the navigate event, so after 2 s the host loads the link itself;
// the hung web process cannot take that load either, so once it has owed
// the answer (or WebKit has called it unresponsive) for 20 s the host ends
// it and the link's page comes up in a new one. The service is left alone.
// Both kinds of hang: a loop over alert(), which WebKit's own check misses,
// and a plain busy loop. (The scripted fake service, support/fake-node.mjs.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { servicesOf, webProcessesOf } from './support/procfs.mjs';
import { fakeWorkspaceAt, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 180000 };

test('pages hung in a loop: a deep link still opens its view, in a new web process', T, async (t) => {
  const world = await World.open(t, { name: 'hung-page' });
  const marovel = new AppFolder(world);
  // Each loop starts once the request that marks it has been answered;
  // the second only once the test has seen its page (WebKit's
  // accessibility tree, which the test reads, is the page's own process).
  const service = installFakeService(marovel, {
    scripts: {
      '/app/train': "fetch('/looping?alert').then(() => { for (;;) alert('still here'); });",
      '/app/choir-studio': "fetch('/after-signal/SIGUSR2').then(() => fetch('/looping?busy'))" +
        '.then(() => { for (;;) {} });',
    },
    steps: LISTEN,
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  const log = service.cursor();

  for (const [kind, next] of [['?alert', '/app/choir-studio'], ['?busy', '/app/song-to-midi']]) {
    await log.next((r) => r.event === 'request' && r.path === '/looping' && r.query === kind,
      { what: `the ${kind} loop to start` });
    const hung = webProcessesOf(app.pid).map((p) => p.pid);
    assert.ok(hung.length > 0, 'the host has a web process');

    const sentAt = Date.now();
    const link = await marovel.openLinks([`marovel://studio${next}`]);
    assert.equal(link.code, 0, link.output);
    const { passed } = await log.upTo((r) => r.event === 'request' && r.path === next,
      { timeout: 60000, what: `the page of the link out of the ${kind} loop` });
    await waitForPage(app, fakeWorkspaceAt(address, next), { timeout: 20000, what: `${next} on screen` });
    t.diagnostic(`deep link into a page in a${kind === '?alert' ? 'n alert' : ' busy'} loop: ` +
      `link sent to its view on screen ${Date.now() - sentAt} ms`);

    // Asked for once, in a new web process; the hung one is gone.
    assert.deepEqual(passed.filter((r) => r.event === 'request' && r.path !== '/favicon.ico'), []);
    const now = webProcessesOf(app.pid).map((p) => p.pid);
    assert.ok(now.length > 0 && now.every((pid) => !hung.includes(pid)), `web processes ${hung} then ${now}`);
    if (kind === '?alert') process.kill(service.started.pid, 'SIGUSR2');
  }
  // The service is the one that started.
  assert.equal(service.events('start').length, 1);
  assert.equal(servicesOf(app.pid).length, 1);
  assert.ok(app.running);
  assert.equal((await app.quit()).code, 0);
});
