// WebKit's network process ending during a download (killed here, as the
// out-of-memory killer would): the download is failed and leaves nothing in
// the Downloads folder, the next page loads as ever, and quitting ends the
// host cleanly. (The scripted fake service, support/fake-node.mjs, with a
// download it holds half-sent.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { downloadedNames } from './support/downloads.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { networkProcessesOf, servicesOf } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { fakeWorkspaceAt, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };

test('the network process killed during a download: no file left, the next page loads, a clean quit', T, async (t) => {
  const world = await World.open(t, { name: 'network-process' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: LISTEN,
    cuts: { page: '/app/train', files: [{ name: 'slow.bin', mode: 'hold', bytes: 100 * 1024 * 1024 }] },
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await service.waitFor('cut-sent');
  await waitUntil(() => fs.existsSync(path.join(world.downloads, 'slow.bin.wkdownload')),
    { what: 'the download to be under way' });
  const network = networkProcessesOf(app.pid);
  assert.equal(network.length, 1, `network processes ${network}`);
  const killedAt = Date.now();
  process.kill(network[0], 'SIGKILL');

  // The reservation and the partial file go.
  await waitUntil(() => downloadedNames(world).length === 0,
    { timeout: 10000, what: `the download's files to go (${downloadedNames(world)})` });
  t.diagnostic(`network process killed to the download's files removed: ${Date.now() - killedAt} ms`);

  // The next page loads in a new network process.
  assert.equal((await marovel.openLinks(['marovel://studio/app/choir-studio'])).code, 0);
  await waitForPage(app, fakeWorkspaceAt(address, '/app/choir-studio'), { what: 'the next page' });
  assert.ok(networkProcessesOf(app.pid).every((pid) => pid !== network[0]));
  assert.equal(servicesOf(app.pid).length, 1);

  // Quitting has nothing left to cancel and ends with status 0.
  const status = await app.quit();
  assert.deepEqual(status, { code: 0, signal: null }, app.output);
  assert.deepEqual(downloadedNames(world), []);
});

// The network process killed while the service's first page is still on its
// way (the service holds its answer, or sends its start and then holds the
// rest): the window does not stay blank, the page is asked for again and
// shown.
test('the network process killed during a page load: the page is loaded again', T, async (t) => {
  for (const part of [false, true]) {
    const world = await World.open(t, { name: `network-process-load${part ? '-part' : ''}` });
    const marovel = new AppFolder(world);
    const service = installFakeService(marovel, { steps: LISTEN, holdFirst: '/app/train', holdFirstPart: part });
    const app = marovel.launch();
    const { address } = await service.waitFor('listening');
    await service.waitFor('held');
    if (part) await waitForPage(app, (p) => p.title === 'Half a page', { what: 'the start of the page' });
    const network = networkProcessesOf(app.pid);
    assert.equal(network.length, 1, `network processes ${network}`);
    process.kill(network[0], 'SIGKILL');

    await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: `the page again (part ${part})` });
    assert.deepEqual(service.events('request').map((r) => r.path).filter((p) => p.startsWith('/app/')),
      ['/app/train', '/app/train']);
    assert.ok(networkProcessesOf(app.pid).every((pid) => pid !== network[0]));
    assert.deepEqual(await app.quit(), { code: 0, signal: null }, app.output);
  }
});
