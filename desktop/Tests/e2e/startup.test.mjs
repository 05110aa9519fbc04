// Starting the app folder: the window, its first page and its service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { STARTING_PAGE, World } from './support/harness.mjs';

test('the app folder opens its window on the starting page', { timeout: 60000 }, async (t) => {
  const world = await World.open(t, { name: 'starting' });
  // A runtime that never announces an address keeps the starting page up.
  world.installProbe([{ hang: true }]);
  const app = world.launch();
  const page = await world.waitForStatusPage(STARTING_PAGE.title);
  assert.deepEqual(page, STARTING_PAGE);
  const win = await world.window();
  assert.ok(win.width >= 820 && win.height >= 600, `window of ${win.width}x${win.height}`);
  const status = await app.quit();
  assert.equal(status.code, 0);
});
