// The app folder's window and what opens over it: a file input's chooser is
// transient for Marovel's window, so window managers and the desktop portal
// place it there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { World } from './support/harness.mjs';

const T = { timeout: 60000 };

// The X window a window is transient for, or null when it stands alone.
function transientFor(world, id) {
  const result = spawnSync('xprop', ['-id', String(id), 'WM_TRANSIENT_FOR'], {
    env: world.env(), encoding: 'utf8', timeout: 10000,
  });
  if (result.status !== 0) throw new Error(`xprop: ${result.stderr.trim()}`);
  const match = /window id # (0x[0-9a-f]+)/i.exec(result.stdout);
  return match ? Number.parseInt(match[1], 16) : null;
}

test('a file input\'s chooser opens transient for the window', T, async (t) => {
  const world = await World.open(t, { name: 'chooser-parent' });
  const app = world.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await world.waitForPage((p) => p.uri === `${service.url}/app/train`);
  const main = await world.window();

  await world.click(ready, 'single-file');
  const chooser = await world.waitForDialog();
  assert.equal(transientFor(world, chooser.id), Number(main.id));
  assert.equal(transientFor(world, main.id), null);
  world.dismiss(chooser.id);
  await service.waitForEvent((e) => e.type === 'files' && e.cancelled, { what: 'the cancel' });
  await app.quit();
});
