// A service that floods its output with one endless cluster (a letter and
// then nothing but combining marks): before the address the host keeps up
// and stays small; after it, deep links and quitting go on meanwhile.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { installFakeService } from './support/fake-service.mjs';
import { memoryOf, mib } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { STARTING_PAGE, fakeWorkspaceAt, waitForPage, waitForStatusPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 180000 };
const MiB = 1 << 20;
const MARK = '\u0301';
// As in the gigabyte flood of faults.test.mjs.
const FLOOD_MEMORY_BOUND_KIB = 64 * 1024;

// Bytes a process has written so far.
function written(pid) {
  return Number(/^wchar: (\d+)/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);
}

test('one endless cluster before the address: the workspace opens and the host stays small', T, async (t) => {
  const world = await World.open(t, { name: 'flood-cluster' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: [
      { waitSignal: 'SIGUSR1' },
      { print: 'x' },
      { flood: 256 * MiB, unit: MARK },
      { listen: true },
      { print: '\n{address}\n' },
      { waitRequest: '/app/train' },
    ],
  });
  const app = marovel.launch();
  await waitForStatusPage(app, STARTING_PAGE.title);
  const start = await service.waitFor('start');
  const before = memoryOf(app.pid);

  const flooding = Date.now();
  process.kill(start.pid, 'SIGUSR1');
  const { address } = await service.waitFor('listening', { timeout: 120000 });
  t.diagnostic(`256 MiB of one cluster read in ${Date.now() - flooding} ms`);
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace', timeout: 60000 });
  const after = memoryOf(app.pid);
  const growth = after.hwm - before.rss;
  t.diagnostic(`host memory: ${mib(before.rss)} before, peak ${mib(after.hwm)} (growth ${mib(growth)})`);
  assert.ok(growth < FLOOD_MEMORY_BOUND_KIB, `the host grew by ${mib(growth)}`);
  assert.deepEqual(service.events('request').map((r) => r.path), ['/app/train']);
  await app.quit();
});

test('during an endless flood after the address, a deep link is answered and SIGTERM ends the host', T, async (t) => {
  const world = await World.open(t, { name: 'flood-link' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    steps: [
      { listen: true },
      { print: '{address}\n' },
      { waitRequest: '/app/train' },
      { print: 'x' },
      { flood: 2 ** 40, unit: MARK, aside: true },
    ],
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  // The flood is on once the service has written a good deal of it.
  const { pid } = service.started;
  await waitUntil(() => written(pid) > 256 * MiB, { timeout: 60000, what: '256 MiB of the flood' });
  assert.ok(app.running);

  const sent = Date.now();
  const link = await marovel.openLinks(['marovel://studio/app/generate'], { timeout: 20000 });
  assert.equal(link.code, 0, link.output);
  await service.waitFor('request', { count: 2, timeout: 20000 });
  t.diagnostic(`the deep link reached the service ${Date.now() - sent} ms after it was sent`);
  assert.deepEqual(service.events('request').map((r) => r.path), ['/app/train', '/app/generate']);
  await waitForPage(app, fakeWorkspaceAt(address, '/app/generate'), { what: 'the generate studio' });

  const quitting = Date.now();
  const status = await app.quit('SIGTERM', { timeout: 10000 });
  t.diagnostic(`the host ended ${Date.now() - quitting} ms after SIGTERM`);
  assert.equal(status.code, 0);
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // it ended with the host
  }
});
