// Downloads that do not get all their bytes never end looking complete: one
// whose server hangs up before the announced length is removed, and one still
// running when the app quits is cancelled and leaves nothing behind. One
// without an announced length that ends by a hang-up cannot be told from a
// complete one and is kept as received. (The scripted fake service,
// support/fake-node.mjs, with its "cuts".)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { downloadedNames, waitForDownload } from './support/downloads.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { pressKeys } from './support/input.mjs';
import { processAlive, processesWhere } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };

// The marker after which nothing can write to the Downloads folder any more:
// the host, its service and WebKit's processes (the network process writes
// the files) have all ended.
async function everyWriterGone(world, app, service) {
  if (app.running) await app.quit();
  await waitUntil(() => !processAlive(service.started.pid), { what: 'the service to end' });
  await waitUntil(() => processesWhere((env) => env.HOME === world.home)
    .filter((info) => /WebKit/.test(info.argv[0] ?? '')).length === 0,
  { what: "WebKit's processes to end" });
}

test('a server hanging up before the announced length: the file is removed, a plain close is kept', T, async (t) => {
  const world = await World.open(t, { name: 'cut-downloads' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: LISTEN,
    cuts: { page: '/app/train', files: [
      { name: 'short.bin', mode: 'length', bytes: 200000 },
      { name: 'plain.bin', mode: 'close', bytes: 200000 },
    ] },
  });
  const app = marovel.launch();
  await service.waitFor('cut-sent', { count: 2 });
  // The plain close ends as a complete download of what came.
  const kept = await waitForDownload(world, 'plain.bin', { size: 100000 });
  assert.equal(kept.length, 100000);
  // The hang-up before the announced length leaves no file at all.
  await waitUntil(() => !downloadedNames(world).some((n) => n.startsWith('short.bin')),
    { timeout: 15000, what: 'short.bin to be removed' });
  assert.ok(app.running);
  // It stays gone: nothing renames a partial file there later.
  await everyWriterGone(world, app, service);
  assert.deepEqual(downloadedNames(world), ['plain.bin']);
});

for (const how of ['SIGTERM', 'ctrl+q']) {
  test(`quitting (${how}) during a download leaves no partial file under its name`, T, async (t) => {
    const world = await World.open(t, { name: `cut-quit-${how.replace('+', '')}` });
    const marovel = new AppFolder(world);
    const service = installFakeService(marovel, {
      steps: LISTEN,
      cuts: { page: '/app/train', files: [{ name: 'big.bin', mode: 'hold', bytes: 100 * 1024 * 1024 }] },
    });
    const app = marovel.launch();
    await service.waitFor('cut-sent');
    // WebKit is writing it: the partial file beside the reserved name.
    await waitUntil(() => fs.existsSync(path.join(world.downloads, 'big.bin.wkdownload')),
      { what: 'the download to be under way' });
    if (how === 'SIGTERM') await app.quit('SIGTERM');
    else {
      await pressKeys(app, 'ctrl+q');
      await app.waitForExit();
    }
    // The service went too, its connection with it; once every writer is
    // gone, nothing may have finished.
    await everyWriterGone(world, app, service);
    assert.deepEqual(downloadedNames(world), []);
  });
}
