// Start-up side by side: the app folder (and, with --deb, the installed
// package's layout) against what a user could pick instead: the demo service
// started by hand, then MiniBrowser (as it comes, and drawing as Marovel does
// on a machine without a GPU: cairo, no compositing) or Chromium in app mode
// on its start page. Warm, cold (a fresh HOME per start), with a service
// that needs a second before it listens, and warm on a heavy workspace (a
// page that first runs a 3 MB bundle, heavy-bundle.mjs); memory at ready +
// 3 s, per process role. Every side runs as an ordinary user (sides.mjs):
// as root the benchmark makes one for the run, or takes --user NAME.
//
// Every side is timed the same way: t = 0 just before the first spawn;
// "ready" is the workspace page's own report, read from the event log the
// service writes into a data folder (desktop-config.json names it for the app
// folder, MAROVEL_DATA_DIR for the pipelines), which the benchmark watches
// for every side alike (sides.mjs). Nothing else is read while a side
// starts; its processes are listed only after ready, and the next side
// starts only once all of them have gone. The order of the sides turns
// by one each round. Each start prints one line: its phases (service process
// started, listening, start page requested, ready) and when each process of
// the side started, in ms after t = 0. Ratios are of medians of this one run.
//
// Not a test: run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/startup.mjs [--rounds 9] [--warm N] [--cold N]
//        [--slow N] [--heavy N] [--sides NAME,NAME] [--deb FILE] [--settle MS]
//        [--user NAME] [--json FILE]
//   node desktop/Tests/bench/startup.mjs --hunt     (200 warm + 100 slow-service
//        starts of the app folder alone, no memory reading: the outlier hunt)
// --rounds sets --warm, --slow and --heavy (default 9); --cold defaults to
// 2; any may be 0. --user root runs every side as root (Chromium then
// without its sandbox: it refuses to start as root with it). --sides picks
// sides by name (marovel, deb, minibrowser, minibrowser-cairo, chromium;
// chromium-no-sandbox, the same user's Chromium without its sandbox, only
// when named). MAROVEL_BENCH_APPS=name=dir,name=dir compares several app
// folders (each dir holds bin/marovel). Chromium comes from Debian's
// `chromium` package when installed.
import fs from 'node:fs';
import os from 'node:os';

import { World } from '../e2e/support/world.mjs';
import { expectedSum, HEAVY_SCRIPT, heavyBundle, heavyIndex } from './heavy-bundle.mjs';
import { allSides, benchUser, chooseSides, monotonicMs, readEvents, readStat, roleOf, sleep, TICK_MS, waitForReady } from './sides.mjs';
import { mib, option, rollup, summary, uss } from './support.mjs';

// --- options ---------------------------------------------------------------------

function count(name, fallback) {
  const value = Number(option(name, fallback));
  if (!Number.isInteger(value) || value < 0) throw new Error(`--${name} must be a whole number >= 0`);
  return value;
}
const hunt = process.argv.includes('--hunt');
const rounds = count('rounds', 9);
const plan = {
  warm: count('warm', hunt ? 200 : rounds),
  cold: count('cold', hunt ? 0 : 2),
  slow: count('slow', hunt ? 100 : rounds),
  heavy: count('heavy', hunt ? 0 : rounds),
};
const settleMs = count('settle', hunt ? 0 : 3000);
const slowDelayMs = count('delay', 1000);
const jsonOut = option('json', null);
const debFile = option('deb', null);
const chosenSides = option('sides', hunt ? 'marovel' : null)?.split(',');

const { sides, cleanup: removeSides } = allSides({ debFile });
const active = chooseSides(sides, chosenSides);
const { user, remove: removeUser } = benchUser(option('user', null));

// --- one start -----------------------------------------------------------------------

// The bundle's own report, once it has come (after ready: its request may
// arrive later): null when the page ran it as it should, else what is wrong.
async function bundleReport(dataDir) {
  for (let tries = 0; tries < 200; tries++) {
    const reported = readEvents(dataDir).find((e) => e.type === 'bundle');
    if (reported) return reported;
    await sleep(25);
  }
  return null;
}

async function startOnce(side, world, prepared, bundleSum) {
  const startedWall = Date.now();
  const startedMono = monotonicMs();
  const run = side.launch(world, prepared);
  const sample = { side: side.name };
  try {
    const events = await waitForReady(run);
    const at = (type) => {
      const e = events.find((x) => x.type === type);
      return e ? Date.parse(e.time) - startedWall : NaN;
    };
    Object.assign(sample, { listenMs: at('listening'), pageMs: at('page'), readyMs: at('ready') });
  } catch (error) {
    sample.error = error.message;
  }
  if (settleMs) await sleep(settleMs);
  if (bundleSum !== undefined && !sample.error) {
    const reported = await bundleReport(run.dataDir);
    if (!reported) sample.error = 'the bundle did not report';
    else if (reported.sum !== bundleSum) sample.error = `the bundle's sum is ${reported.sum}, not ${bundleSum}`;
    else Object.assign(sample, { bundleStartMs: reported.startMs, bundleRunMs: reported.runMs });
  }
  sample.processes = run.processes.refresh().map((pid) => {
    const stat = readStat(pid);
    return stat && {
      pid, role: roleOf(pid, stat.comm), startMs: Math.round(stat.startTicks * TICK_MS - startedMono),
      pss: settleMs ? rollup(pid, 'Pss') : 0, filtered: filtered(pid),
    };
  }).filter(Boolean).sort((a, b) => a.startMs - b.startMs);
  sample.serviceMs = sample.processes.find((p) => p.role === 'service')?.startMs ?? NaN;
  if (settleMs) {
    sample.pss = sample.processes.reduce((sum, p) => sum + p.pss, 0);
    sample.uss = run.window ? uss(run.window) : 0;
  }
  // Every process of the side has gone before anything else starts.
  run.stop();
  const stopped = Date.now();
  const killed = await run.processes.gone();
  if (killed.length) sample.killed = killed;
  sample.teardownMs = Date.now() - stopped;
  return sample;
}

// Whether a process runs under a seccomp filter, as a sandboxed web content
// process does (Chromium's renderers, WebKit's web process under bwrap).
function filtered(pid) {
  try {
    return /^Seccomp:\s+2$/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}

const f = (ms) => (Number.isFinite(ms) ? String(Math.round(ms)) : '-');
function sampleLine(label, round, s) {
  if (s.error) return `${label} #${round} ${s.side}: FAILED ${s.error}`;
  const starts = s.processes.map((p) => `${p.role}@${p.startMs}`).join(' ');
  return `${label} #${round} ${s.side.padEnd(17)} ready ${f(s.readyMs).padStart(5)} ms | service ${f(s.serviceMs)} ` +
    `listening ${f(s.listenMs)} page ${f(s.pageMs)} | ${starts} | teardown ${s.teardownMs} ms` +
    (s.killed ? ` (killed: ${s.killed.join(', ')})` : '');
}

// --- the scenarios ----------------------------------------------------------------------

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const openWorld = (name) => World.open(t, { name: `bench-${name.replace(/[^a-z0-9]+/gi, '-')}`, user });

const results = {};  // scenario -> side -> [samples]
async function scenario(key, label, { delay = 0, web = {}, bundleSum } = {}, runs = 0, cold = false) {
  if (runs === 0) return;
  const how = { delay, web };
  results[key] = { label, bySide: Object.fromEntries(active.map((s) => [s.name, []])) };
  const warm = {};
  if (!cold) {
    for (const side of active) {
      const world = await openWorld(side.name);
      warm[side.name] = { world, prepared: side.prepare(world, how) };
      await startOnce(side, world, warm[side.name].prepared, bundleSum);  // fills the caches of this home
    }
  }
  for (let r = 0; r < runs; r++) {
    const order = active.map((_, i) => active[(i + r) % active.length]);
    for (const side of order) {
      let w = warm[side.name];
      if (cold) {
        const world = await openWorld(side.name);
        w = { world, prepared: side.prepare(world, how) };
      }
      const sample = await startOnce(side, w.world, w.prepared, bundleSum);
      sample.round = r + 1;
      results[key].bySide[side.name].push(sample);
      console.log(sampleLine(key, r + 1, sample));
      if (cold) await w.world.close();
    }
  }
  for (const { world } of Object.values(warm)) await world.close();
}

const loadBefore = fs.readFileSync('/proc/loadavg', 'utf8').trim();
console.log(`the sides run as ${user ? `${user.name} (uid ${user.uid})` : os.userInfo().username}`);
try {
  await scenario('warm', 'warm start, demo service', {}, plan.warm, false);
  await scenario('cold', 'cold start (fresh HOME), demo service', {}, plan.cold, true);
  await scenario('slow', `warm start, a service that needs ${slowDelayMs} ms`, { delay: slowDelayMs }, plan.slow, false);
  if (plan.heavy) {
    const web = { 'index.html': heavyIndex(), [HEAVY_SCRIPT]: heavyBundle() };
    await scenario('heavy', `warm start, a page that first runs a ${(web[HEAVY_SCRIPT].length / 1e6).toFixed(1)} MB bundle`,
      { web, bundleSum: expectedSum() }, plan.heavy, false);
  }
} finally {
  for (const fn of cleanups.reverse()) await fn().catch(() => {});
  removeSides();
  removeUser();
}
const loadAfter = fs.readFileSync('/proc/loadavg', 'utf8').trim();

// --- the summary ----------------------------------------------------------------------

const medianOf = (samples, key) => summary(samples.map((s) => s[key]).filter(Number.isFinite))?.median ?? NaN;
const base = active[0].name;
console.log(`\n${os.cpus().length} CPUs; load average before ${loadBefore}, after ${loadAfter}`);
for (const { label, bySide } of Object.values(results)) {
  console.log(`\n${label}: launch -> ready, ms (min / median / max of ${bySide[base].length}), ${base}'s median / each side's`);
  for (const side of active) {
    const ok = bySide[side.name].filter((s) => !s.error);
    const s = summary(ok.map((x) => x.readyMs));
    const failed = bySide[side.name].length - ok.length;
    const ratio = side.name === base || !s ? '' : `  ratio ${(medianOf(bySide[base], 'readyMs') / s.median).toFixed(2)}`;
    console.log(`  ${side.name.padEnd(18)} ${s ? `${s.min} / ${s.median} / ${s.max}` : 'n/a'}${ratio}` +
      (failed ? `  (${failed} failed)` : ''));
  }
  console.log('  medians: service process started -> listening -> start page requested -> ready; first start of each role');
  for (const side of active) {
    const samples = bySide[side.name].filter((s) => !s.error);
    const roles = [...new Set(samples.flatMap((s) => s.processes.map((p) => p.role)))];
    const firsts = roles.map((role) => [role, summary(samples.map((s) => s.processes.find((p) => p.role === role)?.startMs)
      .filter(Number.isFinite)).median]).sort((a, b) => a[1] - b[1]);
    console.log(`  ${side.name.padEnd(18)} ${['serviceMs', 'listenMs', 'pageMs', 'readyMs'].map((k) => f(medianOf(samples, k))).join(' -> ')}` +
      ` | ${firsts.map(([role, ms]) => `${role}@${ms}`).join(' ')}`);
  }
  if (bySide[base].some((s) => Number.isFinite(s.bundleStartMs))) {
    console.log('  medians: navigation -> the bundle begins to run (page and bundle fetched and parsed); its run');
    for (const side of active) {
      console.log(`  ${side.name.padEnd(18)} ${f(medianOf(bySide[side.name], 'bundleStartMs'))} ms; ${f(medianOf(bySide[side.name], 'bundleRunMs'))} ms`);
    }
  }
  const content = (p) => p.role === 'web' || p.role === 'renderer';
  const counts = active.map((side) => {
    const all = bySide[side.name].flatMap((s) => (s.processes ?? []).filter(content));
    return `${side.name} ${all.filter((p) => p.filtered).length} of ${all.length}`;
  });
  console.log(`  web content processes under a seccomp filter (sandboxed): ${counts.join(', ')}`);
  const slow = active.flatMap((side) => {
    const median = medianOf(bySide[side.name], 'readyMs');
    return bySide[side.name].filter((s) => s.error || s.readyMs > 2 * median);
  });
  console.log(`  starts slower than twice their side's median: ${slow.length ? '' : 'none'}`);
  for (const s of slow) console.log(`    ${sampleLine('', s.round, s)}`);
}

const warm = results.warm?.bySide;
if (warm && settleMs) {
  console.log(`\nmemory at ready + ${settleMs} ms, warm, demo service (medians, MiB): tree PSS, USS of the window's process; PSS per role`);
  for (const side of active) {
    const samples = warm[side.name].filter((s) => !s.error);
    const pss = medianOf(samples, 'pss');
    const roles = [...new Set(samples.flatMap((s) => s.processes.map((p) => p.role)))];
    const perRole = roles.map((role) => {
      const sums = samples.map((s) => s.processes.filter((p) => p.role === role).reduce((a, p) => a + p.pss, 0));
      const n = summary(samples.map((s) => s.processes.filter((p) => p.role === role).length)).median;
      return `${role}${n > 1 ? ` x${n}` : ''} ${mib(summary(sums).median)}`;
    });
    const ratio = side.name === base ? '' : `  (${base} PSS / this: ${(medianOf(warm[base], 'pss') / pss).toFixed(2)})`;
    console.log(`  ${side.name.padEnd(18)} PSS ${mib(pss)}, USS ${mib(medianOf(samples, 'uss'))}${ratio}\n` +
      `  ${''.padEnd(18)} ${perRole.join(', ')}`);
  }
}
if (jsonOut) fs.writeFileSync(jsonOut, JSON.stringify({ plan, settleMs, user, loadBefore, loadAfter, results }, null, 1));
