// Downloads that do not get all their bytes never end looking complete: one
// whose server hangs up before the announced length is removed, and one still
// running when the app quits is cancelled and leaves nothing behind. One
// without an announced length that ends by a hang-up cannot be told from a
// complete one and is kept as received. (A scripted fake service,
// support/fault-service.mjs.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { World, waitUntil } from './support/harness.mjs';
import { installFaultService } from './support/faults.mjs';

const T = { timeout: 120000 };

const serve = [{ listen: true }];

test('a server hanging up before the announced length: the file is removed, a plain close is kept', T, async (t) => {
  const world = await World.open(t, { name: 'cut-downloads' });
  const service = installFaultService(world, {
    steps: serve,
    cuts: { page: '/app/train', files: [
      { name: 'short.bin', mode: 'length', bytes: 200000 },
      { name: 'plain.bin', mode: 'close', bytes: 200000 },
    ] },
  });
  const app = world.launch();
  await service.waitFor('cut-sent', { count: 2 });
  // The plain close ends as a complete download of what came.
  const kept = await world.waitForDownload('plain.bin', { size: 100000 });
  assert.equal(kept.length, 100000);
  // The hang-up before the announced length leaves no file at all.
  await waitUntil(() => !fs.readdirSync(world.downloads).some((n) => n.startsWith('short.bin')),
    { timeout: 15000, what: 'short.bin to be removed' });
  // It stays gone (nothing renames a partial file there later).
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.deepEqual(world.downloadedNames(), ['plain.bin']);
  assert.ok(app.running);
  await app.quit();
});

for (const how of ['SIGTERM', 'ctrl+q']) {
  test(`quitting (${how}) during a download leaves no partial file under its name`, T, async (t) => {
    const world = await World.open(t, { name: `cut-quit-${how.replace('+', '')}` });
    const service = installFaultService(world, {
      steps: serve,
      cuts: { page: '/app/train', files: [{ name: 'big.bin', mode: 'hold', bytes: 100 * 1024 * 1024 }] },
    });
    const app = world.launch();
    await service.waitFor('cut-sent');
    // WebKit is writing it: the partial file beside the reserved name.
    await waitUntil(() => fs.existsSync(path.join(world.downloads, 'big.bin.wkdownload')),
      { what: 'the download to be under way' });
    if (how === 'SIGTERM') await app.quit('SIGTERM');
    else {
      await world.key('ctrl+q');
      await app.waitForExit();
    }
    // The service went too, its connection with it; nothing may finish now.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(world.downloadedNames(), []);
  });
}
