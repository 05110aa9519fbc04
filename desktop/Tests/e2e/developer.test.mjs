// Developer mode of the app folder: MAROVEL_DEVELOPER=1 in Marovel's own
// environment offers the web inspector (Ctrl+Shift+I) and reaches nothing
// else: the service's environment stays exactly the usual one.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { installFakeService, usualServiceEnvironment } from './support/fake-service.mjs';
import { mainWindow, pressKeys, visibleWindows } from './support/input.mjs';
import { waitUntil } from './support/wait.mjs';
import { STARTING_PAGE, documents, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 90000 };

// Documents of the window other than the page it shows (the inspector's own).
function otherDocuments(app) {
  return documents(app).filter((doc) => doc.uri !== 'about:blank');
}

async function startOnTheStartingPage(t, name, env) {
  const world = await World.open(t, { name });
  const marovel = new AppFolder(world);
  // A runtime that never announces an address keeps the starting page up.
  const fake = installFakeService(marovel, { steps: [{ hang: true }] });
  const app = marovel.launch([], { env });
  assert.deepEqual(await waitForStatusPage(app, STARTING_PAGE.title), STARTING_PAGE);
  const start = await fake.waitFor('start');
  return { world, marovel, app, start };
}

test('with MAROVEL_DEVELOPER=1 the service gets exactly the usual environment, and Ctrl+Shift+I opens the inspector', T, async (t) => {
  const { world, marovel, app, start } = await startOnTheStartingPage(t, 'developer', { MAROVEL_DEVELOPER: '1' });
  assert.deepEqual(start.env, usualServiceEnvironment(marovel, app));

  assert.deepEqual(otherDocuments(app), []);
  await pressKeys(app, 'ctrl+shift+i');
  const inspector = await waitUntil(() => otherDocuments(app)[0], { timeout: 30000, what: 'the inspector' });
  assert.ok(inspector.uri, JSON.stringify(inspector));
  assert.equal((await app.quit('SIGTERM')).code, 0);
});

test('without it Ctrl+Shift+I opens neither the web inspector nor GTK\'s', T, async (t) => {
  const { world, app } = await startOnTheStartingPage(t, 'no-developer', { MAROVEL_DEVELOPER: '0' });
  const main = await mainWindow(app);
  // Windows with an area: the popover brings a 1×1 helper window along.
  const windows = () => visibleWindows(world).filter((w) => w.width > 1 && w.height > 1);
  const ids = () => windows().map((w) => w.id).sort();
  const before = ids();
  // The marker: F10 after it, through the same X input queue, opens the
  // main menu's popover, a window of its own. The window takes F10 at once
  // but hands Ctrl+Shift+I to the page first, so this orders the input, not
  // the bindings: that no binding asks for an inspector is shown, with a
  // marker in the page, by the integration test WindowConveniences.
  await pressKeys(app, 'ctrl+shift+i');
  await pressKeys(app, 'F10');
  const popover = await waitUntil(() => windows().find((w) => !before.includes(w.id)),
    { what: 'the main menu\'s popover' });
  assert.deepEqual(ids(), [...before, popover.id].sort(), JSON.stringify(visibleWindows(world)));
  assert.notEqual(popover.id, main.id);
  assert.deepEqual(otherDocuments(app), []);
  assert.equal((await app.quit('SIGTERM')).code, 0);
});
