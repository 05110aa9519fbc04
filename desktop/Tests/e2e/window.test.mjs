// The app folder's window and what opens over it: a file input's chooser is
// transient for Marovel's window, so window managers and the desktop portal
// place it there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { click, dismiss, mainWindow, waitForDialog } from './support/input.mjs';
import { waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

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
  const app = new AppFolder(world).launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await waitForPage(app, (p) => p.uri === `${service.url}/app/train`, { what: 'the workspace' });
  const main = await mainWindow(app);

  await click(app, ready, 'single-file');
  const chooser = await waitForDialog(app);
  assert.equal(transientFor(world, chooser.id), Number(main.id));
  assert.equal(transientFor(world, main.id), null);
  dismiss(app, chooser);
  await service.waitForEvent((e) => e.type === 'files' && e.cancelled, { what: 'the cancel' });
  await app.quit();
});
