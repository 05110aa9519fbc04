// The host under a flood of output: ASCII log lines, multi-byte text,
// random bytes and endless runs of each kind that keeps joining (combining
// marks, regional indicators, ZWJ emoji, Hangul jamo, prepended marks),
// each before the address and after it. Reported per flood: the
// host's CPU time against `cat` reading the same bytes, its peak RSS growth,
// the host's throughput before the address (bytes / time to the start page
// request), and after the address the delay of a deep link sent mid-flood.
// Not a test: run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/flood.mjs [--mib 256] [--only KIND,KIND] [--when before|after]
// MAROVEL_BENCH_APPS=name=dir,... as in startup.mjs.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { AppFolder, builtAppFolder } from '../e2e/support/app.mjs';
import { memoryOf } from '../e2e/support/procfs.mjs';
import { waitUntil } from '../e2e/support/wait.mjs';
import { STARTING_PAGE, waitForPage, waitForStatusPage } from '../e2e/support/window.mjs';
import { World } from '../e2e/support/world.mjs';
import { cpuSeconds } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const at = process.argv.indexOf('--mib');
const MIB = at > 0 ? Number(process.argv[at + 1]) : 256;
const bytes = MIB << 20;

const random = Buffer.alloc(1 << 16);
for (let i = 0; i < random.length; i++) random[i] = Math.floor(Math.random() * 256);
const kinds = {
  ascii: { unit: Buffer.from('service log line: nothing to see here, just a lot of output....\n') },
  'multi-byte': { unit: Buffer.from('Größe 中文 한국어 café ΑΒΓ жж 👍🏽 👩‍🎤 🇩🇪\n') },
  'random bytes': { unit: random },
  // Endless runs that keep joining: combining marks after a letter,
  // regional indicators (pairs, counted from the first of the run), emoji
  // joined by ZWJ, Hangul leading consonants, prepended marks.
  'endless cluster': { unit: Buffer.from('\u0301'), lead: Buffer.from('x') },
  'endless indicators': { unit: Buffer.from('\u{1F1E6}') },
  'endless ZWJ emoji': { unit: Buffer.from('\u200D\u{1F469}'), lead: Buffer.from('\u{1F469}') },
  'endless jamo': { unit: Buffer.from('\u1100') },
  'endless prepended': { unit: Buffer.from('\u0600') },
};

// CPU seconds `cat` needs to read the same bytes from a pipe.
function catSeconds(kind) {
  const unit = kinds[kind].unit;
  const file = path.join(fs.mkdtempSync('/tmp/marovel-bench-'), 'unit');
  fs.writeFileSync(file, Buffer.concat(Array.from({ length: Math.ceil((1 << 20) / unit.length) }, () => unit)));
  const out = execFileSync('bash', ['-c',
    `TIMEFORMAT='%U %S'; { time (for i in $(seq ${MIB}); do cat "${file}"; done | cat > /dev/null) ; } 2>&1 >/dev/null | tail -1; ` +
    `TIMEFORMAT='%U %S'; { time (for i in $(seq ${MIB}); do cat "${file}"; done > /dev/null) ; } 2>&1 >/dev/null | tail -1`], { encoding: 'utf8' });
  const [withCat, without] = out.trim().split('\n').map((l) => l.split(' ').map(Number).reduce((a, b) => a + b));
  fs.rmSync(path.dirname(file), { recursive: true });
  return Math.max(0.001, withCat - without);
}

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };

async function one(folder, kind, when) {
  const world = await World.open(t, { name: 'flood-bench' });
  const marovel = new AppFolder(world, { path: folder });
  const record = path.join(world.root, 'flood.jsonl');
  const source = fs.readFileSync(path.join(here, 'flood-service.mjs'), 'utf8');
  marovel.replaceFile('lib/marovel/runtime/bin/node', `#!${process.execPath}\n${source}`, 0o755);
  marovel.replaceFile('lib/marovel/runtime/bin/flood-scenario.json', JSON.stringify({
    record, bytes, when, unit: kinds[kind].unit.toString('base64'), lead: (kinds[kind].lead ?? Buffer.alloc(0)).toString('base64'),
  }));
  const events = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  const find = (name, extra = () => true) => events().find((e) => e.event === name && extra(e));
  const app = marovel.launch();
  const result = {};
  try {
    if (when === 'before') {
      // Memory and CPU from just before the flood, the starting page shown.
      await waitForStatusPage(app, STARTING_PAGE.title);
      const { pid } = await waitUntil(() => find('start'), { timeout: 30000 });
      const { rss } = memoryOf(app.pid);
      const cpu = cpuSeconds(app.pid);
      process.kill(pid, 'SIGUSR1');
      const started = await waitUntil(() => find('flood-start'), { timeout: 30000 });
      const request = await waitUntil(() => find('request', (e) => e.path === '/app/train'),
        { timeout: 600000, interval: 100, what: 'the start page request' });
      result.seconds = (request.at - started.at) / 1000;
      result.cpu = cpuSeconds(app.pid) - cpu;
      result.growth = memoryOf(app.pid).hwm - rss;
    } else {
      const { address } = await waitUntil(() => find('listening'), { timeout: 30000 });
      await waitForPage(app, (p) => p.uri === `${address}/app/train` && p.title === 'Flood workspace');
      const { rss } = memoryOf(app.pid);
      const cpu = cpuSeconds(app.pid);
      process.kill(find('start').pid, 'SIGUSR1');
      const started = await waitUntil(() => find('flood-start'), { timeout: 30000 });
      // A deep link a quarter of the way in (by time: after 0.25 s per 64 MiB).
      await new Promise((r) => setTimeout(r, Math.max(200, MIB * 4)));
      const sent = Date.now();
      const link = marovel.openLinks(['marovel://studio/app/generate'], { timeout: 120000 });
      const answered = await waitUntil(() => find('request', (e) => e.path === '/app/generate'),
        { timeout: 120000, interval: 20, what: 'the deep link' });
      result.linkMs = answered.at - sent;
      await link;
      const ended = await waitUntil(() => find('flood-end'), { timeout: 600000, interval: 100, what: 'the flood to end' });
      result.seconds = (ended.at - started.at) / 1000;
      result.cpu = cpuSeconds(app.pid) - cpu;
      result.growth = memoryOf(app.pid).hwm - rss;
    }
    const quitting = Date.now();
    await app.quit('SIGTERM', { timeout: 120000 });
    result.quitMs = Date.now() - quitting;
  } catch (error) {
    result.error = error.message.slice(0, 120);
  }
  await world.close();
  return result;
}

const apps = (process.env.MAROVEL_BENCH_APPS ?? `marovel=${builtAppFolder()}`).split(',').map((kv) => kv.split('='));
try {
  console.log(`floods of ${MIB} MiB; host CPU against cat's; RSS growth is VmHWM at the end minus VmRSS before`);
  const only = process.argv.indexOf('--only');
  const chosen = only > 0 ? process.argv[only + 1].split(',') : Object.keys(kinds);
  const whenAt = process.argv.indexOf('--when');
  const whens = whenAt > 0 ? [process.argv[whenAt + 1]] : ['before', 'after'];
  for (const kind of chosen.filter((k) => kinds[k] || console.log(`no flood named ${k}`))) {
    const cat = catSeconds(kind);
    for (const when of whens) {
      for (const [name, folder] of apps) {
        const r = await one(folder, kind, when);
        const parts = r.error ? [`failed: ${r.error}`] : [
          `host CPU ${r.cpu.toFixed(2)} s (${(r.cpu / cat).toFixed(0)}x cat's ${cat.toFixed(3)} s)`,
          `RSS +${(r.growth / 1024).toFixed(1)} MiB`,
          when === 'before' ? `${(MIB / r.seconds).toFixed(0)} MiB/s to the start page` : `deep link answered in ${r.linkMs} ms`,
          `SIGTERM ended it in ${r.quitMs} ms`,
        ];
        console.log(`${kind.padEnd(18)} ${when.padEnd(7)} ${name.padEnd(8)} ${parts.join('; ')}`);
      }
    }
  }
} finally {
  for (const fn of cleanups.reverse()) await fn().catch(() => {});
}
