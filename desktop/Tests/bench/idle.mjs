// What showing the workspace costs while nothing happens: each side (see
// sides.mjs) starts, shows the demo workspace, is left alone for --settle ms,
// and is then watched for --seconds (default 60). Reported per side and per
// process role: CPU time and scheduler slices (each a wake-up: a thread put
// on a CPU), from /proc/<pid>/task/<tid>/schedstat at both ends. A thread
// that ends within the window loses its count and is reported as such; one
// that begins counts in full. Sides run one after the other, the order
// turning each round. Every side runs as an ordinary user (sides.mjs): as
// root the benchmark makes one for the run, or takes --user NAME.
//
// Not a test: run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/idle.mjs [--seconds 60] [--rounds 1] [--settle 5000]
//        [--sides marovel,minibrowser-cairo,...] [--deb FILE] [--user NAME]
import fs from 'node:fs';
import os from 'node:os';

import { World } from '../e2e/support/world.mjs';
import { allSides, benchUser, chooseSides, roleOf, sleep, waitForReady } from './sides.mjs';
import { option, summary, threadsOf } from './support.mjs';

const seconds = Number(option('seconds', 60));
const rounds = Number(option('rounds', 1));
const settleMs = Number(option('settle', 5000));
const { sides, cleanup } = allSides({ debFile: option('deb', null) });
const active = chooseSides(sides, option('sides', null)?.split(','));
const { user, remove: removeUser } = benchUser(option('user', null));

// tid -> { run: ns on a CPU, slices } of every thread of `pids`.
function schedstats(pids) {
  const threads = new Map();
  for (const pid of pids) {
    for (const tid of threadsOf(pid)) {
      try {
        const [run, , slices] = fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').trim().split(' ').map(Number);
        threads.set(`${pid}/${tid}`, { pid, run, slices });
      } catch {
        // ended meanwhile
      }
    }
  }
  return threads;
}

async function idleOnce(side) {
  const cleanups = [];
  const world = await World.open({ after: (fn) => cleanups.push(fn) }, { name: `idle-${side.name}`, user });
  const result = { side: side.name };
  try {
    const run = side.launch(world, side.prepare(world));
    try {
      await waitForReady(run);
      await sleep(settleMs);
      const pids = run.processes.refresh();
      const roles = new Map(pids.map((pid) => [pid, roleOf(pid)]));
      const before = schedstats(pids);
      await sleep(seconds * 1000);
      const after = schedstats(run.processes.refresh());
      const perRole = {};
      let ended = 0;
      for (const [key, now] of after) {
        const then = before.get(key) ?? { run: 0, slices: 0 };
        const role = roles.get(now.pid) ?? roleOf(now.pid);
        const r = (perRole[role] ??= { cpuMs: 0, slices: 0 });
        r.cpuMs += (now.run - then.run) / 1e6;
        r.slices += now.slices - then.slices;
      }
      for (const key of before.keys()) if (!after.has(key)) ended += 1;
      const perMinute = 60 / seconds;
      for (const r of Object.values(perRole)) {
        r.cpuMs *= perMinute;
        r.slices *= perMinute;
      }
      Object.assign(result, {
        perRole, ended,
        cpuMs: Object.values(perRole).reduce((a, r) => a + r.cpuMs, 0),
        slices: Object.values(perRole).reduce((a, r) => a + r.slices, 0),
      });
    } finally {
      run.stop();
      await run.processes.gone();
    }
  } catch (error) {
    result.error = error.message;
  } finally {
    for (const fn of cleanups.reverse()) await fn().catch(() => {});
  }
  return result;
}

const loadBefore = fs.readFileSync('/proc/loadavg', 'utf8').trim();
const results = Object.fromEntries(active.map((s) => [s.name, []]));
try {
  for (let r = 0; r < rounds; r++) {
    for (const side of active.map((_, i) => active[(i + r) % active.length])) {
      const result = await idleOnce(side);
      results[side.name].push(result);
      if (result.error) {
        console.log(`#${r + 1} ${side.name}: FAILED ${result.error}`);
        continue;
      }
      const roles = Object.entries(result.perRole).sort((a, b) => b[1].slices - a[1].slices)
        .map(([role, x]) => `${role} ${x.cpuMs.toFixed(0)} ms/${x.slices.toFixed(0)}`);
      console.log(`#${r + 1} ${side.name.padEnd(17)} ${result.cpuMs.toFixed(0)} ms CPU, ${result.slices.toFixed(0)} slices per minute` +
        ` | ${roles.join(', ')}${result.ended ? ` | ${result.ended} threads ended` : ''}`);
    }
  }
} finally {
  cleanup();
  removeUser();
}
console.log(`\n${os.cpus().length} CPUs; load average before ${loadBefore}, after ${fs.readFileSync('/proc/loadavg', 'utf8').trim()}`);
console.log(`idle over ${seconds} s after ${settleMs} ms, per minute (medians of ${rounds}): CPU ms, slices`);
for (const side of active) {
  const ok = results[side.name].filter((x) => !x.error);
  if (!ok.length) continue;
  const m = (key) => summary(ok.map((x) => x[key])).median;
  console.log(`  ${side.name.padEnd(18)} ${m('cpuMs').toFixed(0).padStart(5)} ms  ${m('slices').toFixed(0).padStart(6)} slices`);
}
