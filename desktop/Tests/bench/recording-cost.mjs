// What recording costs: one long take per type on an idle page, in the app
// folder and in Chromium (--app, sandboxed, its own MediaRecorder) on the
// same page (the audio tests' probe page and service) and the same source
// (a private PulseAudio's real-time 440 Hz tone). Each side's processes
// (sides.mjs: as an ordinary user, found the same way) are read every
// 250 ms from /proc; reported per role: CPU ms per second with the
// microphone open before the first take (--idle s), and per second of
// recording, and for the web content process (WebKit's web process,
// Chromium's renderers) per thread name, where the cost is. Each take is decoded and read period by period, so a cheap
// take that lost samples shows. Sides alternate, the first turning each
// round; both types are recorded in one launch, the microphone kept open.
//
// Not a test: run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/recording-cost.mjs [--seconds 60] [--idle 10]
//        [--rounds 1] [--types audio/mp4,audio/webm] [--sides marovel,chromium] [--user NAME]
// MAROVEL_BENCH_APPS=now=dist/marovel,old=/path/to/old/marovel adds app
// folders as sides of those names (marovel is the built one).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { AppFolder, builtAppFolder } from '../e2e/support/app.mjs';
import { audioProbe, decodeSamples, startPulse, toneContinuity } from '../e2e/support/audio.mjs';
import { World } from '../e2e/support/world.mjs';
import { benchUser, CHROMIUM, LaunchProcesses, MARKER, newMarker, roleOf, sleep, TICK_MS } from './sides.mjs';
import { option, summary, threadsOf } from './support.mjs';

const seconds = Number(option('seconds', 60));
const idleSeconds = Number(option('idle', 10));
const rounds = Number(option('rounds', 1));
const types = option('types', 'audio/mp4,audio/webm').split(',');
const sideNames = option('sides', 'marovel,chromium').split(',');
const apps = Object.fromEntries((process.env.MAROVEL_BENCH_APPS ?? '').split(',').filter(Boolean).map((kv) => kv.split('=')));
const MUSIC = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
const THREADS = Symbol('threads of the content process');

// The plan the probe page runs: the types the browser records, then one
// take per type; the first waits `idleSeconds` with the microphone open.
const plan = [
  { name: 'types', kind: 'types', list: types },
  ...types.map((mimeType, i) => ({
    name: `take-${i}`, kind: 'record', seconds, options: { mimeType }, constraints: MUSIC, warmMs: i === 0 ? idleSeconds * 1000 : 2000,
  })),
];

const isContent = (role) => role === 'web' || role === 'renderer';

// User + system ticks and the command name of /proc/<path>/stat, or null.
function ticksOf(file) {
  try {
    const stat = fs.readFileSync(file, 'utf8');
    const close = stat.lastIndexOf(')');
    const fields = stat.slice(close + 2).split(' ');
    return { ticks: Number(fields[11]) + Number(fields[12]), comm: stat.slice(stat.indexOf('(') + 1, close) };
  } catch {
    return null;  // ended meanwhile
  }
}

// CPU ticks of every process of `processes` (and of every thread of its
// content processes, by pid/tid), every 250 ms, with the time.
function cpuWatch(processes) {
  const samples = [];
  const read = () => {
    const at = Date.now();
    const cpu = new Map();
    const threads = new Map();
    for (const pid of processes.refresh()) {
      const stat = ticksOf(`/proc/${pid}/stat`);
      if (!stat) continue;
      const role = roleOf(pid);
      cpu.set(pid, { ticks: stat.ticks, role });
      if (!isContent(role)) continue;
      for (const tid of threadsOf(pid)) {
        const thread = ticksOf(`/proc/${pid}/task/${tid}/stat`);
        if (thread) threads.set(`${pid}/${tid}`, { ticks: thread.ticks, role: `${role}: ${thread.comm}` });
      }
    }
    samples.push({ at, cpu, threads });
  };
  read();
  const timer = setInterval(read, 250);
  return {
    stop: () => clearInterval(timer),
    // CPU ms per second and role between two Date.now() times (the nearest
    // readings inside the window).
    between(from, to) {
      const first = samples.find((s) => s.at >= from);
      const last = samples.findLast((s) => s.at <= to);
      if (!first || !last || last.at <= first.at) return null;
      const span = (last.at - first.at) / 1000;
      const sum = (key) => {
        const out = {};
        for (const [id, end] of last[key]) {
          const begin = first[key].get(id)?.ticks ?? 0;
          out[end.role] = (out[end.role] ?? 0) + ((end.ticks - begin) * TICK_MS) / span;
        }
        return out;
      };
      return { ...sum('cpu'), [THREADS]: sum('threads') };
    },
  };
}

async function runSide(name) {
  const cleanups = [];
  const world = await World.open({ after: (fn) => cleanups.push(fn) }, { name: `rec-${name}`, user });
  try {
    const pulse = await startPulse(world);
    const marker = newMarker();
    const processes = new LaunchProcesses(marker);
    const { results, service } = audioProbe(world, plan);
    let watch;
    let stop;
    let alive;
    if (name !== 'chromium') {
      const folder = new AppFolder(world, { path: apps[name] ?? builtAppFolder() });
      folder.replaceFile('lib/marovel/runtime/server/index.mjs', service);
      world.handOver();
      watch = cpuWatch(processes);
      const app = folder.launch([], { env: { ...pulse, [MARKER]: marker } });
      processes.add(app.pid);
      stop = () => app.child.kill('SIGTERM');
      alive = () => app.running;
    } else {
      const script = path.join(world.root, 'probe-service.mjs');
      fs.writeFileSync(script, service);
      world.handOver();
      watch = cpuWatch(processes);
      const env = world.env({ ...pulse, [MARKER]: marker });
      const server = spawn(process.execPath, [script], { env, stdio: ['ignore', 'pipe', 'inherit'], ...world.spawnOptions });
      processes.add(server.pid);
      const children = [server];
      let text = '';
      server.stdout.on('data', (chunk) => {
        text += chunk;
        const m = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(text);
        if (!m || children.length > 1) return;
        // The permission prompt is answered yes (no window to click); the
        // microphone is the real one.
        const browser = spawn(CHROMIUM, [`--app=${m[1]}/`, `--user-data-dir=${path.join(world.root, 'chromium')}`,
          '--no-first-run', '--no-default-browser-check', '--use-fake-ui-for-media-stream',
          ...((user?.uid ?? process.getuid()) === 0 ? ['--no-sandbox'] : [])], { env, stdio: 'ignore', ...world.spawnOptions });
        processes.add(browser.pid);
        children.push(browser);
      });
      stop = () => [...children].reverse().forEach((c) => c.kill('SIGTERM'));
      alive = () => children.every((c) => c.exitCode === null && c.signalCode === null);
    }
    const found = { side: name, takes: [] };
    try {
      const wait = { timeout: (idleSeconds + seconds * types.length + 120) * 1000, app: { abortIfEnded() { if (!alive()) throw new Error(`${name} ended`); } } };
      found.types = await results.json('types', wait);
      for (let i = 0; i < types.length; i++) {
        const take = await results.json(`take-${i}`, wait);
        const row = { type: types[i], mimeType: take.mimeType, failed: take.failed };
        if (!take.failed) {
          if (i === 0) found.idle = watch.between(take.startedWall - idleSeconds * 1000 + 2000, take.startedWall - 500);
          // The take's middle: its first and last half second hold start() and stop().
          row.recording = watch.between(take.startedWall + 500, take.stoppedWall - 500);
          const { samples, errors } = decodeSamples(results.file(`take-${i}.take`));
          const tone = toneContinuity(samples);
          Object.assign(row, { page: take.recordedSeconds, decoded: samples.length / 48000, jumps: tone.jumps, silences: tone.silences, errors });
        }
        found.takes.push(row);
      }
    } finally {
      watch.stop();
      stop();
      const deadline = Date.now() + 20000;
      while (processes.alive().length && Date.now() < deadline) await sleep(50);
    }
    return found;
  } finally {
    for (const fn of cleanups.reverse()) await fn().catch(() => {});
  }
}

const total = (perRole) => Object.values(perRole ?? {}).reduce((a, b) => a + b, 0);
const shown = (perRole) => Object.entries(perRole ?? {}).filter(([, ms]) => ms >= 0.5).sort((a, b) => b[1] - a[1])
  .map(([role, ms]) => `${role} ${ms.toFixed(1)}`).join(', ');

const { user, remove } = benchUser(option('user', null));
const loadBefore = fs.readFileSync('/proc/loadavg', 'utf8').trim();
const runs = Object.fromEntries(sideNames.map((n) => [n, []]));
try {
  for (let r = 0; r < rounds; r++) {
    for (const name of sideNames.map((_, i) => sideNames[(i + r) % sideNames.length])) {
      let found;
      try {
        found = await runSide(name);
      } catch (error) {
        console.log(`#${r + 1} ${name}: FAILED ${error.message}`);
        continue;
      }
      runs[name].push(found);
      console.log(`#${r + 1} ${name}: types ${JSON.stringify(found.types)}; mic open, no take: ${total(found.idle).toFixed(1)} ms/s ` +
        `(${shown(found.idle)}; content threads: ${shown(found.idle?.[THREADS])})`);
      for (const t of found.takes) {
        if (t.failed) console.log(`   ${t.type}: FAILED ${t.failed}`);
        else console.log(`   ${t.type} (${t.mimeType}): ${total(t.recording).toFixed(1)} ms/s (${shown(t.recording)}) | ` +
          `page ${t.page.toFixed(2)} s, decoded ${t.decoded.toFixed(2)} s, jumps ${t.jumps}, silences ${t.silences}` +
          (t.errors.length ? `, errors ${JSON.stringify(t.errors)}` : '') +
          `\n     content threads: ${shown(t.recording?.[THREADS])}`);
      }
    }
  }
} finally {
  remove();
}
console.log(`\n${os.cpus().length} CPUs; load average before ${loadBefore}, after ${fs.readFileSync('/proc/loadavg', 'utf8').trim()}; ` +
  `the sides ran as ${user ? user.name : os.userInfo().username}`);
console.log(`CPU ms per second (medians of ${rounds}): the whole side; its web content process (WebKit's web process, Chromium's renderer); the rest by role`);
const base = sideNames[0];
const median = (values) => summary(values.filter(Number.isFinite))?.median ?? NaN;
const figure = (name, pick) => median(runs[name].map(pick));
const content = (perRole) => (perRole?.web ?? 0) + (perRole?.renderer ?? 0);
const line = (label, pick) => {
  const cells = sideNames.map((name) => {
    const all = figure(name, (run) => total(pick(run)));
    const web = figure(name, (run) => content(pick(run)));
    const ratio = name === base ? '' : ` (${base}/this ${(figure(base, (run) => total(pick(run))) / all).toFixed(2)})`;
    return `${name} ${all.toFixed(1)}, content ${web.toFixed(1)}${ratio}`;
  });
  console.log(`  ${label.padEnd(28)} ${cells.join(' | ')}`);
};
line('mic open, no take', (run) => run.idle);
for (let i = 0; i < types.length; i++) line(`recording ${types[i]}`, (run) => run.takes[i]?.recording);
