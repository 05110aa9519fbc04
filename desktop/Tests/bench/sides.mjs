// The sides the start-up and idle benchmarks compare, each launched in a
// world and observed the same way: the app folder (or the package's
// layout), and the demo service started by hand followed by a browser on its
// start page. Every side's "ready" is the workspace page's own report, read
// from the event log the demo service writes into a data folder; every
// side's processes are those launched for it, their descendants, and any
// process carrying the launch's marker variable (a browser's helpers that
// leave the tree), none of what was running before. Every side runs as one
// ordinary user, as a person runs it: a runner that is root makes a
// throwaway user for the run (or takes --user NAME), so that Chromium keeps
// its sandbox as Marovel's web process keeps its own.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { AppFolder, builtAppFolder } from '../e2e/support/app.mjs';
import { allPids, processAlive, processInfo, signalAll } from '../e2e/support/procfs.mjs';
import { workspaceDir } from '../e2e/support/repo.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const monotonicMs = () => Number(process.hrtime.bigint() / 1000000n);

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';
const CHROMIUM = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
const DEMO_SERVER = path.join(workspaceDir, 'server', 'index.mjs');
const MARKER = 'MAROVEL_BENCH_RUN';
export const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim() || 100);

// --- processes ---------------------------------------------------------------------

export function readStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = stat.lastIndexOf(')');
    const fields = stat.slice(close + 2).split(' ');
    return { comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(fields[1]), startTicks: Number(fields[19]) };
  } catch {
    return null;
  }
}

function cmdline(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

// The part a process plays in its side, from its command name and arguments.
export function roleOf(pid, comm = readStat(pid)?.comm ?? '?') {
  switch (comm) {
    case 'marovel': return 'host';
    case 'node': return 'service';
    case 'MiniBrowser': return 'browser';
    case 'WebKitNetworkPr': return 'network';
    case 'WebKitWebProces': return 'web';
    case 'WebKitGPUProces': return 'gpu';
    case 'bwrap': return 'sandbox';
    case 'xdg-dbus-proxy': return 'bus proxy';
    case 'chrome_crashpad': return 'crash handler';
    default: break;
  }
  // Chromium rewrites its command line into one string.
  const argv = cmdline(pid).flatMap((a) => a.split(' '));
  if (comm === 'chromium' || argv[0]?.includes('chromium')) {
    const flag = (name) => argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
    const type = flag('type');
    if (!type) return 'browser';
    if (type === 'utility') {
      const sub = flag('utility-sub-type') ?? '';
      if (sub.includes('network')) return 'network';
      if (sub.includes('storage')) return 'storage';
      if (sub.includes('audio')) return 'audio';
      return 'utility';
    }
    if (type === 'gpu-process') return 'gpu';
    return type;  // renderer, zygote
  }
  return comm;
}

// The processes of one launch, found again whenever `refresh` runs: the
// launched roots, whatever descends from a process already found, and
// whatever carries the launch's marker; never one that ran before it.
export class LaunchProcesses {
  constructor(marker) {
    this.marker = marker;
    this.before = new Set(allPids());
    this.known = new Set();
  }

  add(pid) {
    this.known.add(pid);
  }

  refresh() {
    const parents = new Map();
    const fresh = allPids().filter((pid) => !this.before.has(pid));
    for (const pid of fresh) {
      const stat = readStat(pid);
      if (stat) parents.set(pid, stat.ppid);
    }
    const belongs = (pid) => {
      for (let p = pid; p > 1 && parents.has(p); p = parents.get(p)) if (this.known.has(p)) return true;
      return processInfo(pid)?.env[MARKER] === this.marker;
    };
    for (const pid of fresh) if (!this.known.has(pid) && processAlive(pid) && belongs(pid)) this.known.add(pid);
    return this.alive();
  }

  alive() {
    return [...this.known].filter(processAlive);
  }

  // After the stop request: until every process found has gone and a last
  // look finds no other; whatever is left after `timeout` ms is killed and
  // named.
  async gone(timeout = 20000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      if (this.alive().length === 0 && this.refresh().length === 0) return [];
      if (Date.now() > deadline) {
        const left = this.alive();
        const roles = left.map((pid) => roleOf(pid));
        signalAll(left, 'SIGKILL');
        while (this.alive().length) await sleep(20);
        return roles;
      }
      await sleep(20);
    }
  }
}

let launches = 0;
export const newMarker = () => `${process.pid}-${++launches}`;
export { MARKER, CHROMIUM };

// --- the event log ---------------------------------------------------------------------

// The demo service's log in `dataDir` (marovel-demo/events.jsonl), whole
// lines only.
export function readEvents(dataDir) {
  let text;
  try {
    text = fs.readFileSync(path.join(dataDir, 'marovel-demo', 'events.jsonl'), 'utf8');
  } catch {
    return [];
  }
  const lines = text.split('\n');
  lines.pop();
  return lines.map((line) => JSON.parse(line));
}

// Reads the log every 10 ms (the same for every side) until the page's
// "ready"; the times come from the events themselves.
export async function waitForReady(run, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const events = readEvents(run.dataDir);
    if (events.some((e) => e.type === 'ready')) return events;
    if (!run.alive()) throw new Error('the side ended before the page was ready');
    if (Date.now() > deadline) throw new Error(`no ready within ${timeout} ms`);
    await sleep(10);
  }
}

// --- the user ------------------------------------------------------------------------------

// The user the sides run as, as World's `user` option: null when the
// runner is not root (the sides run as the runner) or `name` is root; the
// user `name`; else a system user made now and removed by `remove`, even
// when the run is cut short.
export function benchUser(name = null) {
  if (process.getuid() !== 0 || name === 'root') return { user: null, remove() {} };
  let made = null;
  if (!name) {
    made = `marovel-bench-${process.pid}`;
    execFileSync('useradd', ['--system', '--no-create-home', '--home-dir', '/nonexistent', '--shell', '/usr/sbin/nologin', made]);
    name = made;
  }
  const id = (flag) => Number(execFileSync('id', [flag, name], { encoding: 'utf8' }).trim());
  const user = { name, uid: id('-u'), gid: id('-g') };
  let removed = !made;
  const remove = () => {
    if (removed) return;
    removed = true;
    // A run cut short leaves the user's processes running (every one was
    // started by this run): they end first, or userdel refuses.
    const left = () => allPids().filter((pid) => {
      try {
        return fs.statSync(`/proc/${pid}`).uid === user.uid;
      } catch {
        return false;  // gone meanwhile
      }
    });
    signalAll(left(), 'SIGKILL');
    // Synchronously: this also runs as the process exits.
    for (let i = 0; i < 100 && left().length; i++) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
    try {
      execFileSync('userdel', [made], { stdio: 'pipe' });
    } catch (error) {
      console.log(`could not remove the user ${made}: ${error.stderr}`);
    }
  };
  process.on('exit', remove);
  for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(130));
  return { user, remove };
}

// --- the sides ---------------------------------------------------------------------------

const delayedScript = (delay, real) =>
  `await new Promise((r) => setTimeout(r, ${delay}));\nawait import(${JSON.stringify(real)});\n`;

// `prepare(world, { delay, web })`: a service that waits `delay` ms before
// it starts; `web`, files ({ name: text }) that replace or join those of
// the web build.
function appSide(name, folder) {
  return {
    name,
    prepare(world, { delay = 0, web = {} } = {}) {
      const marovel = new AppFolder(world, { path: folder });
      const dataDir = path.join(world.root, 'data');
      fs.mkdirSync(dataDir, { recursive: true });
      marovel.writeConfig({ dataDirectory: dataDir });
      if (delay) {
        const server = 'lib/marovel/runtime/server';
        marovel.replaceFile(`${server}/real-index.mjs`, fs.readFileSync(path.join(marovel.path, server, 'index.mjs')));
        marovel.replaceFile(`${server}/index.mjs`, delayedScript(delay, './real-index.mjs'));
      }
      for (const [file, text] of Object.entries(web)) marovel.replaceFile(`lib/marovel/runtime/web/${file}`, text);
      world.handOver();
      return { marovel, dataDir };
    },
    launch(world, { marovel, dataDir }) {
      fs.rmSync(path.join(dataDir, 'marovel-demo'), { recursive: true, force: true });
      const marker = newMarker();
      const processes = new LaunchProcesses(marker);
      const app = marovel.launch([], { env: { [MARKER]: marker } });
      processes.add(app.pid);
      return {
        dataDir, processes, window: app.pid,
        alive: () => app.running,
        stop: () => app.child.kill('SIGTERM'),
      };
    },
  };
}

// The demo service by hand, then `browser(url)` once it prints its address.
function pipelineSide(name, node, browser, browserEnv = {}) {
  return {
    name,
    prepare(world, { delay = 0, web = {} } = {}) {
      let script = DEMO_SERVER;
      if (delay) {
        script = path.join(world.root, 'slow-index.mjs');
        fs.writeFileSync(script, delayedScript(delay, DEMO_SERVER));
      }
      let webDir = null;
      if (Object.keys(web).length) {
        webDir = path.join(world.root, 'web');
        fs.cpSync(path.join(workspaceDir, 'web'), webDir, { recursive: true });
        for (const [file, text] of Object.entries(web)) fs.writeFileSync(path.join(webDir, file), text);
      }
      world.handOver();
      return { script, webDir };
    },
    launch(world, { script, webDir }) {
      const dataDir = fs.mkdtempSync(path.join(world.root, 'data-'));
      world.handOver(dataDir);
      const marker = newMarker();
      const processes = new LaunchProcesses(marker);
      const server = spawn(node, [script], {
        env: world.env({ MAROVEL_DATA_DIR: dataDir, ...(webDir ? { MAROVEL_WEB_DIST: webDir } : {}), [MARKER]: marker }),
        stdio: ['ignore', 'pipe', 'inherit'], ...world.spawnOptions,
      });
      processes.add(server.pid);
      const run = { dataDir, processes, window: null, children: [server] };
      let text = '';
      server.stdout.on('data', (chunk) => {
        text += chunk;
        const m = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(text);
        if (!m || run.window) return;
        const [command, ...args] = browser(`${m[1]}/app/train`, world);
        const shown = spawn(command, args, {
          env: world.env({ ...browserEnv, [MARKER]: marker }), stdio: 'ignore', ...world.spawnOptions,
        });
        processes.add(shown.pid);
        run.window = shown.pid;
        run.children.push(shown);
      });
      run.alive = () => run.children.every((c) => c.exitCode === null && c.signalCode === null);
      run.stop = () => [...run.children].reverse().forEach((c) => c.kill('SIGTERM'));
      return run;
    },
  };
}

// Every side this machine has, in a fixed order (the first is the base of
// the ratios); `debFile` adds the package's layout, unpacked into a folder
// that `cleanup` removes.
export function allSides({ debFile } = {}) {
  const sides = [];
  const cleanup = [];
  // Every service runs on a Node.js file that no other process maps: the
  // benchmark itself runs on the `node` a pipeline would start, and a
  // service sharing that file's pages with it would be charged half of
  // them (25 against 41 MiB PSS), a discount the app folder's own copy
  // never gets.
  const nodeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-bench-node-'));
  fs.chmodSync(nodeDir, 0o755);  // the sides' user runs it
  cleanup.push(nodeDir);
  const serviceNode = path.join(nodeDir, 'node');
  fs.copyFileSync(process.execPath, serviceNode);
  fs.chmodSync(serviceNode, 0o755);
  for (const [name, dir] of (process.env.MAROVEL_BENCH_APPS ?? `marovel=${builtAppFolder()}`)
    .split(',').map((kv) => kv.split('='))) {
    sides.push(appSide(name, dir));
  }
  if (debFile) {
    // The package's files as installed (its node a link to the system's),
    // unpacked rather than installed: /usr stays untouched.
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-bench-deb-'));
    fs.chmodSync(root, 0o755);
    cleanup.push(root);
    execFileSync('dpkg-deb', ['-x', debFile, root]);
    // Its node is a relative link that reaches /usr/bin/node once
    // installed: from the unpacked folder it reaches the copy above.
    const node = path.join(root, 'usr/lib/marovel/runtime/bin/node');
    fs.rmSync(node);
    fs.symlinkSync(serviceNode, node);
    sides.push(appSide('deb', path.join(root, 'usr')));
  }
  if (fs.existsSync(MINIBROWSER)) {
    sides.push(pipelineSide('minibrowser', serviceNode, (url) => [MINIBROWSER, url]));
    // Drawing as Marovel does where GL would run in software.
    sides.push(pipelineSide('minibrowser-cairo', serviceNode, (url) => [MINIBROWSER, url],
      { GSK_RENDERER: 'cairo', WEBKIT_DISABLE_COMPOSITING_MODE: '1' }));
  } else console.log('MiniBrowser not found (Debian: libwebkitgtk-6.0-4)');
  if (CHROMIUM) {
    const chromium = (noSandbox) => (url, world) => [CHROMIUM, `--app=${url}`,
      `--user-data-dir=${path.join(world.root, 'chromium')}`, '--no-first-run', '--no-default-browser-check',
      // A side run as root (--user root) goes without the sandbox: Chromium
      // refuses to start as root with it.
      ...(noSandbox || (world.user?.uid ?? process.getuid()) === 0 ? ['--no-sandbox'] : [])];
    sides.push(pipelineSide('chromium', serviceNode, chromium(false)));
    // Only when named: what the sandbox costs Chromium, in the same run.
    sides.push({ ...pipelineSide('chromium-no-sandbox', serviceNode, chromium(true)), optional: true });
  } else console.log('Chromium not found (Debian: chromium); its pipeline is left out');
  return { sides, cleanup: () => cleanup.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })) };
}

// The sides named in `names` (all but the optional ones when null), in
// allSides' order.
export function chooseSides(sides, names) {
  if (!names) return sides.filter((s) => !s.optional);
  for (const name of names) if (!sides.some((s) => s.name === name)) throw new Error(`no side named ${name}`);
  return sides.filter((s) => names.includes(s.name));
}
