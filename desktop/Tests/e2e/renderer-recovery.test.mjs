// The app folder with the demo service: the window's web process killed by
// its pid (as the out-of-memory killer would) comes back by itself, the page
// requested again and its script run, without a second service.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { World, servicesOf, waitUntil } from './support/harness.mjs';

const T = { timeout: 120000 };

// The host's web processes: descendants (through the sandbox) named
// WebKitWebProcess; the youngest serves the page now shown.
function webProcessesOf(hostPid) {
  const parent = new Map();
  const info = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      if (fields[0] === 'Z' || fields[0] === 'X') continue;
      parent.set(Number(name), Number(fields[1]));
      info.set(Number(name), { comm: stat.slice(stat.indexOf('(') + 1, close), start: Number(fields[19]) });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  for (const [pid, { comm, start }] of info) {
    if (comm !== 'WebKitWebProces') continue;
    for (let p = parent.get(pid); p > 1; p = parent.get(p)) {
      if (p === hostPid) {
        found.push({ pid, start });
        break;
      }
    }
  }
  return found.sort((a, b) => a.start - b.start || a.pid - b.pid);
}

test('a killed web process: the workspace is back within seconds, the service started once', T, async (t) => {
  const world = await World.open(t, { name: 'renderer' });
  const app = world.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });

  const processes = webProcessesOf(app.pid);
  assert.ok(processes.length > 0, 'the host has a web process');
  const victim = processes[processes.length - 1].pid;
  const killedAt = Date.now();
  process.kill(victim, 'SIGKILL');

  const page = await service.waitForEvent((e) => e.type === 'page', { after: ready.seq, what: 'the page requested again' });
  const again = await service.waitForEvent((e) => e.type === 'ready', { after: ready.seq, what: 'the page script to run again' });
  const tookMs = Date.now() - killedAt;
  t.diagnostic(`recovery: kill to page script run again ${tookMs} ms`);
  assert.equal(page.path, '/app/train');
  assert.equal(again.path, '/app/train');

  // Once, and with the same service.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const events = await service.events();
  assert.equal(events.filter((e) => e.type === 'page').length, 2);
  assert.equal(servicesOf(app.pid).length, 1);
  assert.equal(events.filter((e) => e.type === 'listening').length, 1);
  assert.ok(!webProcessesOf(app.pid).some((p) => p.pid === victim));

  // A deep link works on the page that came back.
  const link = await world.run(['marovel://studio/app/choir-studio']);
  assert.equal(link.code, 0, link.output);
  const moved = await service.waitForEvent((e) => e.type === 'navigate', { after: again.seq, what: 'the deep link' });
  assert.equal(moved.detail, '/app/choir-studio');
  assert.ok(app.running);
  await app.quit();
});
