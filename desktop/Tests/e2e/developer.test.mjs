// Developer mode of the app folder: MAROVEL_DEVELOPER=1 in Marovel's own
// environment offers the web inspector (Ctrl+Shift+I) and reaches nothing
// else: the service's environment stays exactly the usual one.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { STARTING_PAGE, World, waitUntil } from './support/harness.mjs';

const T = { timeout: 90000 };

// Documents of the window other than the page it shows (the inspector's own).
function otherDocuments(world) {
  return world.documents().filter((doc) => doc.uri !== 'about:blank');
}

async function startOnTheStartingPage(t, name, env) {
  const world = await World.open(t, { name });
  // A runtime that never announces an address keeps the starting page up.
  const probe = world.installProbe([{ hang: true }]);
  const app = world.launch([], { env });
  assert.deepEqual(await world.waitForStatusPage(STARTING_PAGE.title), STARTING_PAGE);
  const start = await waitUntil(() => probe.records().find((r) => r.event === 'start'),
    { what: 'the service to start' });
  return { world, app, start };
}

test('with MAROVEL_DEVELOPER=1 the service gets exactly the usual environment, and Ctrl+Shift+I opens the inspector', T, async (t) => {
  const { world, app, start } = await startOnTheStartingPage(t, 'developer', { MAROVEL_DEVELOPER: '1' });
  const runtime = path.join(world.resources, 'runtime');
  assert.deepEqual(start.env, {
    HOME: world.home,
    PATH: `${path.join(runtime, 'bin')}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin`,
    LANG: 'en_US.UTF-8',
    MAROVEL_API_PORT: '0',
    MAROVEL_DESKTOP: '1',
    MAROVEL_DESKTOP_PARENT_PID: String(app.pid),
    MAROVEL_WEB_DIST: path.join(runtime, 'web'),
  });

  assert.deepEqual(otherDocuments(world), []);
  await world.key('ctrl+shift+i');
  const inspector = await waitUntil(() => otherDocuments(world)[0], { timeout: 30000, what: 'the inspector' });
  assert.ok(inspector.uri, JSON.stringify(inspector));
  assert.equal((await app.quit('SIGTERM')).code, 0);
});

test('without it Ctrl+Shift+I opens neither the web inspector nor GTK\'s', T, async (t) => {
  const { world, app } = await startOnTheStartingPage(t, 'no-developer', { MAROVEL_DEVELOPER: '0' });
  const windowsBefore = world.visibleWindows().map((w) => w.id).sort();
  await world.key('ctrl+shift+i');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(otherDocuments(world), []);
  assert.deepEqual(world.visibleWindows().map((w) => w.id).sort(), windowsBefore);
  assert.equal((await app.quit('SIGTERM')).code, 0);
});
