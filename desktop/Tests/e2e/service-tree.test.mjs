// Everything the service started ends with the host: its workers and their
// children, daemons that left its group, and whatever ignores the stop
// request, also when the host is killed outright. Run with the scripted fake
// service (support/fake-node.mjs), which starts sleeping helper processes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { processAlive, signalAll } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { fakeWorkspaceAt, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };

// Starts the app on a fake service that spawns `helpers` once it listens;
// returns the app, the fake service and every pid it started.
async function serviceWithHelpers(t, name, helpers) {
  const world = await World.open(t, { name });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    // Only the host's own means may end it: no watching of the parent.
    watchParent: false,
    steps: [...LISTEN, ...helpers, { hang: true }],
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await service.waitFor('spawned', { count: helpers.length });
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  const spawned = service.events('spawned');
  const pids = [service.started.pid, ...spawned.flatMap((s) => [s.pid, s.child].filter(Boolean))];
  // Whatever a failing test leaves behind.
  world.onClose(() => signalAll(pids.filter(processAlive), 'SIGKILL'));
  assert.ok(pids.every(processAlive), 'all started');
  return { app, service, spawned, pids };
}

test('the host killed outright: the service, its worker, the worker\'s child and a setsid daemon end at once; ' +
  'the service hears one SIGTERM', T, async (t) => {
  const { app, service, pids } = await serviceWithHelpers(t, 'tree-host-killed', [
    { spawn: 'worker', child: true },
    { spawn: 'daemon', detached: true, child: true },
  ]);
  const killed = Date.now();
  process.kill(app.pid, 'SIGKILL');
  await waitUntil(() => pids.every((pid) => !processAlive(pid)), { timeout: 4000, what: 'the service\'s processes to end' });
  t.diagnostic(`all ${pids.length} ended ${Date.now() - killed} ms after SIGKILL of the host`);
  assert.deepEqual(service.events('signal').map((r) => r.signal), ['SIGTERM']);
});

test('quitting with a worker and a setsid daemon that ignore SIGTERM: the host does not wait, they are ' +
  'killed a few seconds later', T, async (t) => {
  const { app, service, spawned, pids } = await serviceWithHelpers(t, 'tree-stubborn', [
    { spawn: 'worker', ignoreTerm: true, child: true },
    { spawn: 'daemon', detached: true, ignoreTerm: true },
  ]);
  const stubborn = spawned.flatMap((s) => [s.pid, s.child].filter(Boolean));
  const quitting = Date.now();
  const status = await app.quit('SIGTERM', { timeout: 3000 });
  const quitTook = Date.now() - quitting;
  assert.equal(status.code, 0);
  // The service stopped on its request; the stubborn ones were still there
  // when the host had gone.
  await waitUntil(() => !processAlive(service.started.pid), { timeout: 3000, what: 'the service to end' });
  assert.ok(stubborn.every(processAlive), 'the stubborn ones outlive the stop request');
  await waitUntil(() => pids.every((pid) => !processAlive(pid)), { timeout: 10000, what: 'the stubborn ones to be killed' });
  t.diagnostic(`the host ended ${quitTook} ms after SIGTERM; the stubborn ones were killed ` +
    `${Date.now() - quitting} ms after it`);
  assert.deepEqual(service.events('signal').map((r) => r.signal), ['SIGTERM'], 'one stop request');
});
