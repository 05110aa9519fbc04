// Start-up side by side: the app folder against what a user could pick
// instead (the demo service started by hand, then MiniBrowser or Chromium
// in app mode on its start page), warm and cold, with the demo service and
// with one that needs a second before it listens; memory at ready + 3 s
// (PSS of each process tree, USS of the process that owns the window).
// "Ready" is the workspace page's own report to the service. Rounds are
// interleaved; ratios are of medians measured in this one run. Not a test:
// run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/startup.mjs [--rounds 5] [--cold 2]
// MAROVEL_BENCH_APPS=name=dir,name=dir compares several app folders (each
// dir holds bin/marovel), e.g. a build from before a change.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { AppFolder, builtAppFolder } from '../e2e/support/app.mjs';
import { workspaceDir } from '../e2e/support/repo.mjs';
import { Service } from '../e2e/support/service.mjs';
import { waitUntil } from '../e2e/support/wait.mjs';
import { World } from '../e2e/support/world.mjs';
import { fmt, mib, pssOfTree, summary, tree, uss } from './support.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const rounds = arg('rounds', 5);
const coldRounds = arg('cold', 2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';
const CHROMIUM = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));

// A server script that waits `delay` ms, then runs the demo service.
function slowServer(dir, delay) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'slow-index.mjs');
  fs.writeFileSync(file, `await new Promise((r) => setTimeout(r, ${delay}));\n` +
    `await import(${JSON.stringify(path.join(workspaceDir, 'server', 'index.mjs'))});\n`);
  return file;
}

// When the service said it listens and when the start page was asked for,
// from the service's own event log, in ms after `started`.
async function phases(service, started) {
  const events = await service.events();
  const at = (match) => {
    const e = events.find(match);
    return e ? Date.parse(e.time) - started : NaN;
  };
  return { listenMs: at((e) => e.type === 'listening'), pageMs: at((e) => e.type === 'page') };
}

function appCandidate(name, folder) {
  return {
    name,
    async prepare(world, delay) {
      world.marovel = new AppFolder(world, { path: folder });
      if (!delay) return;
      const server = 'lib/marovel/runtime/server';
      const real = fs.readFileSync(path.join(folder, server, 'index.mjs'));
      world.marovel.replaceFile(`${server}/real-index.mjs`, real);
      world.marovel.replaceFile(`${server}/index.mjs`,
        `await new Promise((r) => setTimeout(r, ${delay}));\nawait import('./real-index.mjs');\n`);
    },
    async run(world) {
      const started = Date.now();
      const app = world.marovel.launch([]);
      const service = await app.waitForService({ timeout: 60000 });
      const ready = await service.waitForEvent((e) => e.type === 'ready', { timeout: 60000 });
      const readyMs = Date.parse(ready.time) - started;
      const timeline = await phases(service, started);
      await sleep(3000);
      const memory = { pss: pssOfTree(tree(app.pid)), uss: uss(app.pid) };
      await app.quit();
      await waitUntil(() => app.services().length === 0, { timeout: 10000, what: 'the service to end' });
      return { readyMs, ...timeline, ...memory };
    },
  };
}

// The demo service by hand, then `browser(url)` once it prints its address.
function pipelineCandidate(name, browser) {
  return {
    name,
    async prepare(world, delay) {
      world.serverScript = delay ? slowServer(path.join(world.root, 'slow'), delay)
        : path.join(workspaceDir, 'server', 'index.mjs');
    },
    async run(world) {
      const data = fs.mkdtempSync(path.join(world.root, 'data-'));
      const started = Date.now();
      const server = spawn(process.execPath, [world.serverScript], {
        env: { ...world.env(), MAROVEL_DATA_DIR: data }, stdio: ['ignore', 'pipe', 'inherit'],
      });
      const url = await new Promise((resolve, reject) => {
        let text = '';
        server.stdout.on('data', (chunk) => {
          text += chunk;
          const m = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(text);
          if (m) resolve(m[1]);
        });
        server.on('exit', () => reject(new Error(`the service ended: ${text}`)));
      });
      const [command, ...args] = browser(`${url}/app/train`, world);
      const shown = spawn(command, args, { env: world.env(), stdio: 'ignore' });
      const service = new Service(url, server.pid);
      const ready = await service.waitForEvent((e) => e.type === 'ready', { timeout: 60000 });
      const readyMs = Date.parse(ready.time) - started;
      const timeline = await phases(service, started);
      await sleep(3000);
      const memory = { pss: pssOfTree([...tree(shown.pid), server.pid]), uss: uss(shown.pid) };
      for (const child of [shown, server]) child.kill('SIGTERM');
      await Promise.all([shown, server].map((c) => new Promise((r) => (c.exitCode !== null || c.signalCode ? r() : c.on('exit', r)))));
      return { readyMs, ...timeline, ...memory };
    },
  };
}

const candidates = (process.env.MAROVEL_BENCH_APPS ?? `marovel=${builtAppFolder()}`)
  .split(',').map((kv) => kv.split('=')).map(([name, dir]) => appCandidate(name, dir));
if (fs.existsSync(MINIBROWSER)) candidates.push(pipelineCandidate('service+MiniBrowser', (url) => [MINIBROWSER, url]));
else console.log('MiniBrowser not found (Debian: libwebkitgtk-6.0-4)');
if (CHROMIUM) {
  candidates.push(pipelineCandidate('service+Chromium --app', (url, world) => [CHROMIUM, `--app=${url}`,
    `--user-data-dir=${path.join(world.root, 'chromium')}`, '--no-first-run', '--no-default-browser-check',
    ...(process.getuid() === 0 ? ['--no-sandbox'] : [])]));
} else console.log('Chromium not found (Debian: chromium); its pipeline is left out');

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
async function freshWorld(name) {
  return World.open(t, { name: `bench-${name.replace(/[^a-z0-9]+/gi, '-')}` });
}

const results = {};  // scenario -> candidate -> [samples]
async function scenario(label, delay, runs, cold) {
  results[label] = Object.fromEntries(candidates.map((c) => [c.name, []]));
  const worlds = {};
  if (!cold) {
    for (const c of candidates) {
      worlds[c.name] = await freshWorld(c.name);
      await c.prepare(worlds[c.name], delay);
      await c.run(worlds[c.name]);  // fills the caches of this home
    }
  }
  for (let r = 0; r < runs; r++) {
    for (const c of candidates) {
      let world = worlds[c.name];
      if (cold) {
        world = await freshWorld(c.name);
        await c.prepare(world, delay);
      }
      results[label][c.name].push(await c.run(world));
      if (cold) await world.close();
    }
  }
}

try {
  await scenario('warm start, demo service', 0, rounds, false);
  await scenario('cold start (fresh HOME)', 0, coldRounds, true);
  await scenario('warm start, a service that needs 1 s', 1000, rounds, false);
} finally {
  for (const fn of cleanups.reverse()) await fn().catch(() => {});
}

const base = candidates[0].name;
for (const [label, byCandidate] of Object.entries(results)) {
  console.log(`\n${label}: launch -> ready (min / median / max), ratio of ${base}'s median to each`);
  const median = (name) => summary(byCandidate[name].map((s) => s.readyMs)).median;
  for (const c of candidates) {
    const s = summary(byCandidate[c.name].map((x) => x.readyMs));
    const ratio = c.name === base ? '' : `  ratio ${(median(base) / s.median).toFixed(2)}`;
    console.log(`  ${c.name.padEnd(26)} ${fmt(s)}${ratio}`);
  }
  console.log('  where the time goes (medians): launch -> service listening -> start page asked for -> ready');
  for (const c of candidates) {
    const m = (key) => summary(byCandidate[c.name].map((x) => x[key])).median;
    console.log(`  ${c.name.padEnd(26)} ${m('listenMs')} -> ${m('pageMs')} -> ${m('readyMs')} ms`);
  }
}
const warm = results['warm start, demo service'];
console.log('\nmemory at ready + 3 s, warm, demo service (medians): tree PSS, USS of the window\'s process');
for (const c of candidates) {
  const pss = summary(warm[c.name].map((s) => s.pss)).median;
  const u = summary(warm[c.name].map((s) => s.uss)).median;
  const basePss = summary(warm[base].map((s) => s.pss)).median;
  console.log(`  ${c.name.padEnd(26)} PSS ${mib(pss)} MiB, USS ${mib(u)} MiB` +
    (c.name === base ? '' : `  (${base} PSS ratio ${(basePss / pss).toFixed(2)})`));
}
