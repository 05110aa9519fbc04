// The end-to-end harness: runs the built app folder as a user would, each run
// in a world of its own (an X display, a session bus, a home folder and XDG
// folders under a temporary directory), and observes it from outside:
//   - the local service, found by the host's pid in its environment, and its
//     event log (GET /api/events), where the demo page reports what it saw;
//   - the window's page, read from WebKit's accessibility tree (page-text.py);
//   - the files the app leaves (Downloads) and the links it hands out (a fake
//     default browser that records its argument).
// Every wait polls an observable condition until a deadline; nothing sleeps
// for a fixed time to let something happen.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..', '..');
export const workspaceDir = path.join(repoRoot, 'workspace');

export const STUDIO_PATHS = [
  '/', '/sessions', '/plugin-voice', '/app/train', '/app/generate', '/app/vocal-processor',
  '/app/pitch-control', '/app/choir-studio', '/app/song-generator', '/app/drum-samples',
  '/app/lyric-swap', '/app/stem-splitter', '/app/song-to-midi', '/app/slop-machine',
  '/app/key-bpm-finder', '/app/lyrics-transcriber',
];

export const STARTING_PAGE = {
  title: 'Starting Marovel\u2026',
  detail: 'Opening your local audio workspace.',
};

const PYTHON = '/usr/bin/python3'; // Debian's, where python3-gi lives

// The app folder under test: $MAROVEL_DIST_DIR/marovel, else <repo>/dist/marovel.
export function appFolder() {
  const dist = process.env.MAROVEL_DIST_DIR || path.join(repoRoot, 'dist');
  const folder = path.join(dist, 'marovel');
  if (!fs.existsSync(path.join(folder, 'bin', 'marovel'))) {
    throw new Error(`no app folder at ${folder}: run scripts/build first (or set MAROVEL_DIST_DIR)`);
  }
  return folder;
}

// --- waiting ---------------------------------------------------------------

// An error that ends a wait at once instead of being retried.
export class WaitAborted extends Error {}

export async function waitUntil(check, { timeout = 20000, interval = 50, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      if (error instanceof WaitAborted) throw error;
      lastError = error;
    }
    if (Date.now() > deadline) {
      const detail = lastError ? ` (last error: ${lastError.message})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${detail}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Resolves as `promise` does, or rejects once `timeout` ms have passed.
export async function within(promise, timeout, what = 'a result') {
  let timer;
  const deadline = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// --- processes, read from /proc ----------------------------------------------

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`);
  } catch {
    return null;
  }
}

export function processAlive(pid) {
  const stat = readProc(pid, 'stat');
  if (!stat) return false;
  const state = stat.toString().slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
  return state !== 'Z' && state !== 'X';
}

export function processInfo(pid) {
  const cmdline = readProc(pid, 'cmdline');
  const environ = readProc(pid, 'environ');
  if (!cmdline || !environ) return null;
  const env = {};
  for (const entry of environ.toString().split('\0')) {
    const eq = entry.indexOf('=');
    if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
  }
  return { pid, argv: cmdline.toString().split('\0').filter(Boolean), env };
}

function allPids() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// Local service processes started for the host with this pid: the host hands
// its pid to the service in MAROVEL_DESKTOP_PARENT_PID, which survives the
// service being re-parented after the host is gone.
export function servicesOf(hostPid) {
  const found = [];
  for (const pid of allPids()) {
    if (pid === process.pid || !processAlive(pid)) continue;
    const info = processInfo(pid);
    if (info && info.env.MAROVEL_DESKTOP_PARENT_PID === String(hostPid)) found.push(info);
  }
  return found;
}

// The TCP port a process listens on at 127.0.0.1, or null.
export function listeningPort(pid) {
  const inodes = new Set();
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return null;
  }
  for (const fd of fds) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const table = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1);
  for (const line of table) {
    const cols = line.trim().split(/\s+/);
    if (cols.length < 10) continue;
    const [address, portHex] = cols[1].split(':');
    if (address === '0100007F' && cols[3] === '0A' && inodes.has(cols[9])) return parseInt(portHex, 16);
  }
  return null;
}

// --- the local service, from outside ---------------------------------------------

export class Service {
  constructor(url, pid = null) {
    this.url = url;
    this.pid = pid;
  }

  async get(pathAndQuery, init = {}) {
    return fetch(new URL(pathAndQuery, this.url), { ...init, redirect: 'manual' });
  }

  async events({ after = 0, wait = 0 } = {}) {
    const res = await this.get(`/api/events?after=${after}&wait=${wait}`);
    if (!res.ok) throw new Error(`GET /api/events answered ${res.status}`);
    return (await res.json()).events;
  }

  // Waits for the first event (oldest first) that matches; long-polls the log.
  async waitForEvent(match, { timeout = 20000, after = 0, what = 'an event' } = {}) {
    const deadline = Date.now() + timeout;
    let seen = after;
    const all = [];
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0) {
        throw new Error(`timed out after ${timeout} ms waiting for ${what}; events seen: ` +
          JSON.stringify(all.map(({ time, layout, controls, viewport, ...rest }) => rest)).slice(0, 2000));
      }
      const batch = await this.events({ after: seen, wait: Math.min(left, 5000) });
      for (const event of batch) {
        all.push(event);
        seen = Math.max(seen, event.seq);
        if (match(event)) return event;
      }
    }
  }
}

// Starts workspace/server/index.mjs by hand with the given environment and
// waits for its address line.
export async function startDemoService(env, { node = process.execPath, script } = {}) {
  const serverScript = script ?? path.join(workspaceDir, 'server', 'index.mjs');
  const child = spawn(node, [serverScript], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = trackOutput(child);
  const url = await waitUntil(() => {
    const address = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(run.output)?.[1];
    if (!address && run.status) {
      throw new WaitAborted(`the service exited (${run.status.code}) before listening: ${run.output}`);
    }
    return address;
  }, { timeout: 10000, what: 'the address line' });
  return { child, run, url, service: new Service(url, child.pid) };
}

// Collects a child's standard output and error (bounded) and its exit.
export function trackOutput(child, limit = 64 * 1024) {
  const run = { output: '', exited: null, status: null };
  const add = (chunk) => {
    run.output = (run.output + chunk.toString()).slice(-limit);
  };
  child.stdout?.on('data', add);
  child.stderr?.on('data', add);
  run.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      run.status = { code, signal };
      resolve(run.status);
    });
  });
  return run;
}

// --- a world for one app run -------------------------------------------------------

function copyTree(from, to) {
  // Hard links where possible: the runtime is large and is never written to;
  // files a test alters are unlinked first (see World.replaceFile).
  fs.mkdirSync(to, { recursive: true });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const source = path.join(from, entry.name);
    const target = path.join(to, entry.name);
    if (entry.isDirectory()) copyTree(source, target);
    else if (entry.isSymbolicLink()) fs.symlinkSync(fs.readlinkSync(source), target);
    else {
      try {
        fs.linkSync(source, target);
      } catch {
        fs.copyFileSync(source, target);
        fs.chmodSync(target, fs.statSync(source).mode);
      }
    }
  }
}

async function startXvfb(logs) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  xvfb.stderr.on('data', (chunk) => logs.push(`Xvfb: ${chunk}`));
  let text = '';
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${logs.join('')}`)));
    xvfb.on('error', reject);
  });
  return { xvfb, display };
}

async function startBus(env, logs) {
  // Its own process group, so that the services it activates (the
  // accessibility bus) end with it.
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  daemon.stderr.on('data', (chunk) => logs.push(`dbus: ${chunk}`));
  let text = '';
  const address = await new Promise((resolve, reject) => {
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited (${code}): ${logs.join('')}`)));
    daemon.on('error', reject);
  });
  return { daemon, address };
}

export class World {
  // Opens a world for test context t; it is closed when the test ends.
  static async open(t, { name = 'run' } = {}) {
    const world = new World(name);
    t.after(() => world.close());
    await world.start();
    return world;
  }

  constructor(name) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `marovel-e2e-${name}-`));
    this.home = path.join(this.root, 'home');
    this.configHome = path.join(this.home, '.config');
    this.dataHome = path.join(this.home, '.local', 'share');
    this.cacheHome = path.join(this.home, '.cache');
    this.runtimeDir = path.join(this.root, 'run');
    for (const dir of [this.configHome, this.dataHome, this.cacheHome]) fs.mkdirSync(dir, { recursive: true });
    fs.mkdirSync(this.runtimeDir, { mode: 0o700 });
    this.app = appFolder();
    this.apps = [];
    this.logs = [];
    this.extraPids = new Set();
  }

  get downloads() {
    return path.join(this.home, 'Downloads');
  }

  get resources() {
    return path.join(this.app, 'lib', 'marovel');
  }

  baseEnv() {
    return {
      HOME: this.home,
      USER: os.userInfo().username,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      LC_ALL: 'C.UTF-8',
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: this.dataHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_DATA_DIRS: '/usr/local/share:/usr/share',
      XDG_CONFIG_DIRS: '/etc/xdg',
      GSETTINGS_BACKEND: 'memory',
      // No GTK_A11Y=none and no NO_AT_BRIDGE: the page is read through the
      // accessibility tree.
    };
  }

  env(extra = {}) {
    return { ...this.baseEnv(), DISPLAY: this.display, DBUS_SESSION_BUS_ADDRESS: this.busAddress, ...extra };
  }

  async start() {
    const { xvfb, display } = await startXvfb(this.logs);
    this.xvfb = xvfb;
    this.display = display;
    const { daemon, address } = await startBus({ ...this.baseEnv(), DISPLAY: display }, this.logs);
    this.bus = daemon;
    this.busAddress = address;
  }

  // --- the app folder -----------------------------------------------------

  // Makes this world run a private copy of the app folder, which the test may alter.
  copyApp() {
    if (this.app.startsWith(this.root)) return this.app;
    const copy = path.join(this.root, 'app', 'marovel');
    copyTree(this.app, copy);
    this.app = copy;
    return copy;
  }

  // Replaces a file of the copied app folder without touching the original
  // (the copy is made of hard links).
  replaceFile(relative, content, mode = 0o644) {
    const file = path.join(this.copyApp(), relative);
    fs.rmSync(file, { force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content, { mode });
    return file;
  }

  removeFile(relative) {
    fs.rmSync(path.join(this.copyApp(), relative), { recursive: true, force: true });
  }

  writeConfig(config) {
    return this.replaceFile('lib/marovel/desktop-config.json',
      typeof config === 'string' ? config : JSON.stringify(config));
  }

  // Replaces runtime/bin/node by the probe runtime playing `steps`; returns a
  // reader of its records.
  installProbe(steps = [{ serve: true }], options = {}) {
    const record = path.join(this.root, `probe-${Date.now()}-${Math.random().toString(16).slice(2)}.jsonl`);
    const source = fs.readFileSync(path.join(here, 'probe-node.mjs'), 'utf8');
    this.replaceFile('lib/marovel/runtime/bin/node', `#!${process.execPath}\n${source}`, 0o755);
    this.replaceFile('lib/marovel/runtime/bin/probe-scenario.json',
      JSON.stringify({ record, steps, ...options }));
    return {
      file: record,
      records() {
        if (!fs.existsSync(record)) return [];
        return fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
      },
    };
  }

  // A default browser for http(s) links that records what it was asked to open.
  installFakeBrowser() {
    const log = path.join(this.root, 'browser-opened.txt');
    const script = path.join(this.root, 'bin', 'fake-browser');
    fs.mkdirSync(path.dirname(script), { recursive: true });
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
    const apps = path.join(this.dataHome, 'applications');
    fs.mkdirSync(apps, { recursive: true });
    fs.writeFileSync(path.join(apps, 'marovel-test-browser.desktop'), [
      '[Desktop Entry]', 'Type=Application', 'Name=Test Browser', `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', '',
    ].join('\n'));
    fs.writeFileSync(path.join(this.configHome, 'mimeapps.list'), [
      '[Default Applications]',
      'x-scheme-handler/http=marovel-test-browser.desktop',
      'x-scheme-handler/https=marovel-test-browser.desktop', '',
    ].join('\n'));
    return {
      opened() {
        if (!fs.existsSync(log)) return [];
        return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);
      },
    };
  }

  // --- running the app ----------------------------------------------------

  launch(args = [], { env = {} } = {}) {
    const child = spawn(path.join(this.app, 'bin', 'marovel'), args, {
      env: this.env(env), cwd: this.home, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const app = new App(this, child);
    this.apps.push(app);
    return app;
  }

  // Runs `marovel args...` to its end in this world (a second instance hands
  // its links to the first one over this world's bus).
  async run(args = [], { timeout = 15000 } = {}) {
    const child = spawn(path.join(this.app, 'bin', 'marovel'), args, {
      env: this.env(), cwd: this.home, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const run = trackOutput(child);
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    const status = await run.exited;
    clearTimeout(timer);
    return { ...status, output: run.output, pid: child.pid };
  }

  // --- observing the window -----------------------------------------------

  // The documents the window's web processes publish (see page-text.py).
  documents() {
    const result = spawnSync(PYTHON, [path.join(here, 'page-text.py')], {
      env: this.env(), encoding: 'utf8', timeout: 15000,
    });
    if (result.status !== 0) {
      throw new Error(`page-text.py failed (${result.status ?? result.signal}): ${result.stderr}`);
    }
    return JSON.parse(result.stdout).documents;
  }

  // The one document the window shows, or null while that is not settled.
  page() {
    const showing = this.documents().filter((doc) => doc.showing);
    return showing.length === 1 ? showing[0] : null;
  }

  // The status page the window shows ({title, detail}), or null when it shows
  // another page. Status pages are loaded as HTML without a base address.
  statusPage() {
    const page = this.page();
    if (!page || page.uri !== 'about:blank') return null;
    const heading = page.headings.find((h) => h.level === 1);
    return { title: heading?.text ?? '', detail: page.paragraphs.join('\n') };
  }

  async waitForStatusPage(title, { timeout = 20000 } = {}) {
    let last = null;
    try {
      return await waitUntil(() => {
        this.abortIfAppsEnded();
        last = this.statusPage();
        return last && last.title === title ? last : null;
      }, { timeout, interval: 150, what: `the status page "${title}"` });
    } catch (error) {
      error.message += `; the window showed ${JSON.stringify(last ?? this.safePage())}`;
      throw error;
    }
  }

  async waitForPage(match, { timeout = 20000, what = 'a page' } = {}) {
    let last = null;
    try {
      return await waitUntil(() => {
        this.abortIfAppsEnded();
        last = this.page();
        return last && match(last) ? last : null;
      }, { timeout, interval: 150, what });
    } catch (error) {
      error.message += `; the window showed ${JSON.stringify(last ?? this.safePage())}`;
      throw error;
    }
  }

  abortIfAppsEnded() {
    if (this.apps.length > 0 && this.apps.every((app) => !app.running)) {
      const app = this.apps[this.apps.length - 1];
      throw new WaitAborted(`the app exited (${JSON.stringify(app.run.status)}): ${app.output}`);
    }
  }

  safePage() {
    try {
      return this.documents();
    } catch (error) {
      return error.message;
    }
  }

  // --- the X display -------------------------------------------------------

  xdotool(args) {
    const result = spawnSync('xdotool', args, { env: this.env(), encoding: 'utf8', timeout: 10000 });
    if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${result.stderr.trim()}`);
    return result.stdout.trim();
  }

  window() {
    return waitUntil(() => {
      const ids = this.xdotool(['search', '--onlyvisible', '--name', '^Marovel$']).split('\n').filter(Boolean);
      if (ids.length === 0) return null;
      const geometry = this.xdotool(['getwindowgeometry', '--shell', ids[0]]);
      const get = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(geometry)[1]);
      return { id: ids[0], x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
    }, { timeout: 10000, what: 'the Marovel window' });
  }

  visibleWindows() {
    const ids = this.xdotool(['search', '--onlyvisible', '--name', '.*']).split('\n').filter(Boolean);
    const windows = [];
    for (const id of ids) {
      try {
        const geometry = this.xdotool(['getwindowgeometry', '--shell', id]);
        const get = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(geometry)[1]);
        windows.push({ id, name: this.xdotool(['getwindowname', id]), width: get('WIDTH'), height: get('HEIGHT') });
      } catch {
        // gone meanwhile
      }
    }
    return windows;
  }

  // A dialog window the app opened beside its main window (a file chooser).
  async waitForDialog({ timeout = 15000 } = {}) {
    const main = await this.window();
    return waitUntil(() => this.visibleWindows().find((w) => w.id !== main.id && w.name !== 'Marovel' &&
      w.width > 300 && w.height > 150 && !(w.width === 1400 && w.height === 1000)),
    { timeout, interval: 100, what: 'a dialog window' });
  }

  // Picks a file in a GTK file chooser by typing its path into the location
  // entry (Ctrl+L), then confirms.
  chooseFile(dialogId, file) {
    this.xdotool(['windowfocus', '--sync', dialogId]);
    this.xdotool(['key', 'ctrl+l']);
    this.xdotool(['type', '--delay', '10', file]);
    this.xdotool(['key', 'Return']);
  }

  // Closes a dialog with Escape.
  dismiss(dialogId) {
    this.xdotool(['windowfocus', '--sync', dialogId]);
    this.xdotool(['key', 'Escape']);
  }

  // Clicks the centre of a control of the demo page with the real pointer.
  // `ready` is the page's "ready" event, which carries its controls' boxes.
  async click(ready, controlId) {
    const box = ready.controls?.[controlId];
    if (!box) throw new Error(`the page reported no control ${controlId}`);
    const win = await this.window();
    // The web view fills the window below the header bar.
    const side = Math.max(0, Math.round((win.width - ready.viewport.width) / 2));
    const top = win.height - ready.viewport.height - side;
    const x = win.x + side + Math.round(box.x + Math.min(box.width / 2, 40));
    const y = win.y + top + Math.round(box.y + box.height / 2);
    this.xdotool(['mousemove', String(x), String(y), 'click', '1']);
  }

  // Types keys into the Marovel window (focused first: there is no window
  // manager to give it focus).
  async key(keys) {
    const win = await this.window();
    this.xdotool(['windowfocus', '--sync', win.id]);
    this.xdotool(['key', '--clearmodifiers', keys]);
  }

  // Waits for a finished download in the Downloads folder and returns its
  // bytes. WebKit writes to <name>.wkdownload and renames it at the end.
  async waitForDownload(name, { size, timeout = 20000 } = {}) {
    const file = path.join(this.downloads, name);
    return waitUntil(() => {
      if (!fs.existsSync(file) || fs.existsSync(`${file}.wkdownload`)) return null;
      const bytes = fs.readFileSync(file);
      return size === undefined || bytes.length === size ? bytes : null;
    }, { timeout, what: `${name} in the Downloads folder` });
  }

  downloadedNames() {
    return fs.existsSync(this.downloads) ? fs.readdirSync(this.downloads).sort() : [];
  }

  // --- the end ----------------------------------------------------------------

  // Processes of this world that are still alive (hosts and their services).
  leftovers() {
    const pids = new Set(this.extraPids);
    for (const app of this.apps) {
      pids.add(app.pid);
      for (const service of app.seenServices) pids.add(service);
      for (const info of servicesOf(app.pid)) pids.add(info.pid);
    }
    return [...pids].filter(processAlive);
  }

  // Every process of this world still alive: hosts, services, web processes,
  // the bus and what it started (all of them run with this world's HOME).
  worldProcesses() {
    const found = new Set(this.leftovers());
    for (const pid of allPids()) {
      if (pid === process.pid || !processAlive(pid)) continue;
      if (processInfo(pid)?.env.HOME === this.home) found.add(pid);
    }
    return [...found];
  }

  async close() {
    for (const app of this.apps) if (app.running) app.child.kill('SIGTERM');
    const settle = async (what) => {
      try {
        await waitUntil(() => what().length === 0, { timeout: 5000, what: 'the world to end' });
      } catch {
        for (const pid of what()) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // already gone
          }
        }
      }
    };
    await settle(() => this.leftovers());
    try {
      process.kill(-this.bus.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    this.xvfb?.kill('SIGTERM');
    await settle(() => this.worldProcesses());
    if (!process.env.MAROVEL_E2E_KEEP) {
      fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5 });
    }
  }
}

export class App {
  constructor(world, child) {
    this.world = world;
    this.child = child;
    this.pid = child.pid;
    this.run = trackOutput(child);
    this.seenServices = new Set();
  }

  get running() {
    return this.run.status === null;
  }

  get output() {
    return this.run.output;
  }

  services() {
    const found = servicesOf(this.pid);
    for (const info of found) this.seenServices.add(info.pid);
    return found;
  }

  // Waits until the host has started its service and the service listens.
  async waitForService({ timeout = 20000 } = {}) {
    const found = await waitUntil(() => {
      if (!this.running) {
        throw new WaitAborted(`the app exited (${JSON.stringify(this.run.status)}): ${this.output}`);
      }
      for (const info of this.services()) {
        const port = listeningPort(info.pid);
        if (port) return { info, port };
      }
      return null;
    }, { timeout, what: 'the local service to listen' });
    return new Service(`http://127.0.0.1:${found.port}`, found.info.pid);
  }

  async waitForExit({ timeout = 10000 } = {}) {
    let timer;
    const status = await Promise.race([
      this.run.exited,
      new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), timeout);
      }),
    ]);
    clearTimeout(timer);
    if (!status) throw new Error(`the app did not exit within ${timeout} ms`);
    return status;
  }

  async quit(signal = 'SIGTERM', options) {
    this.child.kill(signal);
    return this.waitForExit(options);
  }
}
