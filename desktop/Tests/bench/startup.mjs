// Start-up figures of the app folder: how long from launch until the service
// is asked for the start page and until the workspace page says it is ready,
// and how much memory the host and its helpers hold then. Not a test: run it
// by hand after scripts/build, under a session bus and a display:
//   dbus-run-session -- xvfb-run -a node desktop/Tests/bench/startup.mjs [runs]
import fs from 'node:fs';

import { AppFolder, builtAppFolder } from '../e2e/support/app.mjs';
import { World } from '../e2e/support/world.mjs';

const runs = Number(process.argv[2] ?? 5);
// MAROVEL_BENCH_NO_A11Y=1 measures without the accessibility bus.
const noA11y = process.env.MAROVEL_BENCH_NO_A11Y === '1';

function kib(pid, field) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function children(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

function comm(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One home for every run, as a user has: the first run fills the font and
// web caches (cold), the others find them (warm).
const cleanups = [];
const world = await World.open({ after: (fn) => cleanups.push(fn) }, { name: 'bench' });
const marovel = new AppFolder(world);
const samples = [];
try {
  for (let i = 0; i < runs; i++) {
    // The service stamps its events; measuring from them leaves out how
    // long this script takes to notice.
    const started = Date.now();
    const app = marovel.launch([], { env: noA11y ? { GTK_A11Y: 'none', NO_AT_BRIDGE: '1' } : {} });
    const service = await app.waitForService();
    const page = await service.waitForEvent((e) => e.type === 'page' && e.path === '/app/train');
    const requested = Date.parse(page.time) - started;
    const readyEvent = await service.waitForEvent((e) => e.type === 'ready');
    const ready = Date.parse(readyEvent.time) - started;
    const hostPid = app.pid;
    const helpers = {};
    for (const pid of children(hostPid)) {
      const name = comm(pid);
      helpers[name] = (helpers[name] ?? 0) + kib(pid, 'VmRSS');
    }
    samples.push({ requested, ready, hostRss: kib(hostPid, 'VmRSS'), hostHwm: kib(hostPid, 'VmHWM'), helpers });
    await app.quit();
  }
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
const cold = samples.shift();

const binary = fs.statSync(`${builtAppFolder()}/bin/marovel`).size;
console.log(`runs: ${runs}; bin/marovel: ${(binary / 1024).toFixed(0)} KiB`);
console.log(`cold first run: start page requested after ${cold.requested} ms, workspace ready after ${cold.ready} ms`);
console.log(`warm runs (${samples.length}):`);
console.log(`launch -> start page requested: median ${median(samples.map((s) => s.requested)).toFixed(0)} ms`);
console.log(`launch -> workspace ready:      median ${median(samples.map((s) => s.ready)).toFixed(0)} ms`);
console.log(`host RSS at ready: median ${(median(samples.map((s) => s.hostRss)) / 1024).toFixed(1)} MiB ` +
  `(peak ${(median(samples.map((s) => s.hostHwm)) / 1024).toFixed(1)} MiB)`);
const names = [...new Set(samples.flatMap((s) => Object.keys(s.helpers)))];
for (const name of names) {
  console.log(`  child ${name}: median ${(median(samples.map((s) => s.helpers[name] ?? 0)) / 1024).toFixed(1)} MiB RSS`);
}
