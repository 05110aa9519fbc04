// Developer mode of the app folder: MAROVEL_DEVELOPER=1 in Marovel's own
// environment offers the web inspector (Ctrl+Shift+I) and copies the
// service's output to Marovel's standard error; it reaches nothing else:
// the service's environment stays exactly the usual one.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService, usualServiceEnvironment } from './support/fake-service.mjs';
import { mainWindow, pressKeys, visibleWindows } from './support/input.mjs';
import { memoryOf, mib } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { STARTING_PAGE, documents, fakeWorkspaceAt, waitForPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 90000 };
const MiB = 1 << 20;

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

// A terminal that does not read: Marovel's standard error is a pipe nobody
// drains while the service floods its output after the address.
test('with MAROVEL_DEVELOPER=1 the service\'s output reaches standard error line by line, and a reader that stalls costs neither the service nor memory', T, async (t) => {
  const world = await World.open(t, { name: 'developer-output' });
  const marovel = new AppFolder(world);
  const FLOOD = 128 * MiB;
  const service = installFakeService(marovel, {
    steps: [
      { print: 'first words of the service\n' },
      ...LISTEN,
      { waitRequest: '/app/train' },
      { print: 'after the address\n' },
      { waitSignal: 'SIGUSR1' },
      { flood: FLOOD, unit: 'a line of the flood\n' },
      { waitSignal: 'SIGUSR2' },
      { print: 'the flood is over\n' },
      { hang: true },
    ],
  });
  const app = marovel.launch([], { env: { MAROVEL_DEVELOPER: '1' } });
  // Every count of dropped lines on standard error, however the reads split it.
  const notice = /^marovel: (\d+) lines? of the service's output dropped: standard error was not read fast enough$/;
  const counts = [];
  let partial = '';
  app.child.stderr.on('data', (chunk) => {
    const lines = (partial + chunk.toString('latin1')).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      const found = notice.exec(line);
      if (found) counts.push(Number(found[1]));
    }
  });
  const { address } = await service.waitFor('listening');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  // Before and after the address, each line as the service printed it.
  await waitUntil(() => app.output.includes('after the address\n'), { what: 'the service\'s lines on standard error' });
  assert.ok(app.output.includes('first words of the service\n'), app.output);
  assert.ok(app.output.includes(`${address}\n`), app.output);

  // The reader stalls; the service floods on regardless, and the host stays small.
  app.child.stderr.pause();
  const before = memoryOf(app.pid);
  const flooding = Date.now();
  process.kill(service.started.pid, 'SIGUSR1');
  await service.waitFor('flooded', { timeout: 60000 });
  t.diagnostic(`${FLOOD / MiB} MiB of lines passed the stalled terminal in ${Date.now() - flooding} ms`);
  const after = memoryOf(app.pid);
  const growth = after.hwm - before.rss;
  t.diagnostic(`host memory: ${mib(before.rss)} before, peak ${mib(after.hwm)} (growth ${mib(growth)})`);
  assert.ok(growth < 32 * 1024, `the host grew by ${mib(growth)}`);

  // Read again: what waited comes out, then how many lines were dropped;
  // a line printed after that comes through as ever.
  app.child.stderr.resume();
  const lines = FLOOD / 'a line of the flood\n'.length;
  const total = () => counts.reduce((a, b) => a + b, 0);
  // All of the flood is accounted for: what came through (at most the
  // echo's 1 MiB and the pipe's) and what was counted as dropped.
  await waitUntil(() => total() > lines - (2 * MiB) / 20, { timeout: 30000, what: 'the count of dropped lines' });
  assert.ok(total() < lines, `${total()} of ${lines}`);
  t.diagnostic(`${total()} of ${lines} lines dropped, in ${counts.length} counts`);
  const seen = counts.length;
  process.kill(service.started.pid, 'SIGUSR2');
  await waitUntil(() => app.output.includes('the flood is over\n'), { timeout: 30000, what: 'the last line' });
  assert.equal(counts.length, seen, 'a line printed once the reader keeps up is not dropped');
  assert.equal((await app.quit('SIGTERM')).code, 0);
});

// A dev server's addresses, which Marovel does not open: developer mode
// names the first of them once, with the form Marovel waits for, and the
// window keeps waiting until the service prints that form.
test('with MAROVEL_DEVELOPER=1 an address Marovel does not open is named once on standard error', T, async (t) => {
  const world = await World.open(t, { name: 'developer-skipped' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: [
      { listen: true },
      { print: '  VITE v5.4.2  ready in 312 ms\n\n  \u279c  Local:   http://localhost:5173/\n' },
      { print: '  \u279c  Network: https://127.0.0.1:5173/\n' },
      { waitSignal: 'SIGUSR1' },
      { print: '{address}\n' },
      { hang: true },
    ],
  });
  const app = marovel.launch([], { env: { MAROVEL_DEVELOPER: '1' } });
  const notice = 'marovel: the service printed http://localhost:5173/, which Marovel does not open; ' +
    'it opens the first address of the form http://127.0.0.1:<port> that the service prints\n';
  await waitUntil(() => app.output.includes(notice), { what: 'the notice' });
  // After the lines of the read that held it.
  assert.ok(app.output.indexOf(notice) > app.output.indexOf('Local:   http://localhost:5173/\n'), app.output);
  assert.deepEqual(await waitForStatusPage(app, STARTING_PAGE.title), STARTING_PAGE);

  const { address } = await service.waitFor('listening');
  process.kill(service.started.pid, 'SIGUSR1');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  assert.equal(app.output.split('marovel: the service printed').length - 1, 1, app.output);
  assert.equal((await app.quit('SIGTERM')).code, 0);
});
