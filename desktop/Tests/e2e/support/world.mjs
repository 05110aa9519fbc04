// A world for one app run: an X display of its own (a number of this test
// process's own; Xvfb says through -displayfd when it is ready), a session
// bus, a home folder and XDG folders under a temporary directory, and on
// request a fake default browser. Closing the world ends every process
// that ran in it.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { allPids, processAlive, processInfo, signalAll } from './procfs.mjs';
import { waitUntil } from './wait.mjs';

// Display numbers of this test process's own, in a range no other runner
// here uses (xvfb-run counts down from 99): parallel test files get
// different ones, and a world never takes the number of the server the
// world before it just told to end (twice, when worlds shared the lowest
// free numbers, a host could not open its fresh world's display).
let worldsStarted = 0;
function nextDisplayNumber() {
  return 1000 + (process.pid % 3000) * 16 + (worldsStarted++ % 16);
}

// Starts Xvfb on `number`; resolves once it says it is ready (-displayfd).
async function startXvfb(logs, number) {
  const xvfb = spawn('Xvfb', [`:${number}`, '-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  xvfb.stderr.on('data', (chunk) => logs.push(`Xvfb: ${chunk}`));
  let text = '';
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb on :${number} exited (${code})`)));
    xvfb.on('error', reject);
  });
  return { xvfb, display };
}

// Whether a client can open `display` and talk to it.
function displayAnswers(display) {
  return spawnSync('xdpyinfo', ['-display', display], { stdio: 'ignore', timeout: 5000 }).status === 0;
}

// A display of this world's own that a client can open. A number in use
// makes Xvfb end at once, and the next is tried; a server no client can
// reach is kept running until one that answers is found, then it goes.
// What each try met stays in the logs.
async function startAnsweringXvfb(logs) {
  const unreachable = [];
  try {
    for (let attempt = 1; attempt <= 8; attempt++) {
      let started;
      try {
        started = await startXvfb(logs, nextDisplayNumber());
      } catch (error) {
        logs.push(`${error.message} (attempt ${attempt})\n`);
        continue;
      }
      if (displayAnswers(started.display)) return started;
      logs.push(`Xvfb on ${started.display} did not answer a client (attempt ${attempt})\n`);
      unreachable.push(started.xvfb);
    }
    throw new Error(`no answering display: ${logs.join('')}`);
  } finally {
    for (const xvfb of unreachable) xvfb.kill('SIGKILL');
  }
}

async function startBus(env, logs, owner = {}) {
  // Its own process group, so that the services it activates (the
  // accessibility bus) end with it.
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env, stdio: ['ignore', 'pipe', 'pipe'], detached: true, ...owner,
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

// Resolves true once `child` has ended (at once if it has).
function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => child.once('exit', () => resolve(true)));
}
const delay = (ms) => new Promise((resolve) => setTimeout(() => resolve(false), ms).unref());

// Waits up to `timeout` ms for the processes `pids()` names to end, then
// kills those left.
export async function settle(pids, timeout = 5000) {
  try {
    await waitUntil(() => pids().length === 0, { timeout, what: 'the processes to end' });
  } catch {
    signalAll(pids(), 'SIGKILL');
  }
}

export class World {
  // Opens a world for test context t; it is closed when the test ends.
  // `home` names the home folder inside the world's root (a name with a
  // space, say); the runtime folder keeps its plain name. `user` ({ name,
  // uid, gid }, for a runner that is root) makes the world that user's: its
  // folders and bus are the user's, and programs started through
  // `spawnOptions` run as the user.
  static async open(t, { name = 'run', home = 'home', user = null } = {}) {
    const world = new World(name, { home, user });
    t.after(() => world.close());
    await world.start();
    return world;
  }

  constructor(name, { home = 'home', user = null } = {}) {
    this.user = user;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `marovel-e2e-${name}-`));
    this.home = path.join(this.root, home);
    this.configHome = path.join(this.home, '.config');
    this.dataHome = path.join(this.home, '.local', 'share');
    this.cacheHome = path.join(this.home, '.cache');
    this.runtimeDir = path.join(this.root, 'run');
    for (const dir of [this.configHome, this.dataHome, this.cacheHome]) fs.mkdirSync(dir, { recursive: true });
    fs.mkdirSync(this.runtimeDir, { mode: 0o700 });
    this.logs = [];
    this.closers = [];
    this.handOver();
  }

  // What a program of this world is spawned with: the world's user, if any.
  get spawnOptions() {
    return this.user ? { uid: this.user.uid, gid: this.user.gid } : {};
  }

  // Gives what was made under the root since to the world's user. Files
  // with other names (hard links into a built folder, see AppFolder.copy)
  // keep their owner: they are only read.
  handOver(dir = this.root) {
    if (!this.user) return;
    const give = (file) => fs.lchownSync(file, this.user.uid, this.user.gid);
    give(dir);
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) this.handOver(file);
      else if (entry.isSymbolicLink() || fs.statSync(file).nlink === 1) give(file);
    }
  }

  get downloads() {
    return path.join(this.home, 'Downloads');
  }

  // A path for a file of this world's own, unique within it.
  scratchFile(prefix, ext) {
    return path.join(this.root, `${prefix}-${Date.now()}-${Math.random().toString(16).slice(2)}${ext}`);
  }

  baseEnv() {
    return {
      HOME: this.home,
      USER: this.user?.name ?? os.userInfo().username,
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
      // A sanitized host's options, where the runner sets them
      // (desktop/Tests/sanitizers/repeat-app).
      ...Object.fromEntries(['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']
        .filter((name) => process.env[name] !== undefined).map((name) => [name, process.env[name]])),
    };
  }

  // The environment of a program run in this world: its display and bus.
  env(extra = {}) {
    return { ...this.baseEnv(), DISPLAY: this.display, DBUS_SESSION_BUS_ADDRESS: this.busAddress, ...extra };
  }

  async start() {
    const { xvfb, display } = await startAnsweringXvfb(this.logs);
    this.xvfb = xvfb;
    this.display = display;
    const { daemon, address } = await startBus({ ...this.baseEnv(), DISPLAY: display }, this.logs, this.spawnOptions);
    this.bus = daemon;
    this.busAddress = address;
  }

  // Runs `closer` when the world closes, before the display and the bus
  // go; the last one added runs first.
  onClose(closer) {
    this.closers.push(closer);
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

  // One default program for every kind of address a page might hand the
  // desktop, web and mail, Marovel's own links, local files and folders,
  // launchers, shares and other schemes: each start of it is logged with
  // its arguments, so a test counts the programs started.
  installFakeOpener() {
    const log = path.join(this.root, 'opener-started.txt');
    const script = path.join(this.root, 'bin', 'fake-opener');
    fs.mkdirSync(path.dirname(script), { recursive: true });
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`, { mode: 0o755 });
    const schemes = ['http', 'https', 'mailto', 'marovel', 'file', 'data', 'blob', 'smb', 'sftp', 'apt', 'ghelp',
      'javascript', 'x-unknown'];
    const types = [...schemes.map((s) => `x-scheme-handler/${s}`), 'text/plain', 'inode/directory',
      'application/x-desktop', 'application/octet-stream', 'text/html'];
    const apps = path.join(this.dataHome, 'applications');
    fs.mkdirSync(apps, { recursive: true });
    fs.writeFileSync(path.join(apps, 'marovel-test-opener.desktop'), [
      '[Desktop Entry]', 'Type=Application', 'Name=Test Opener', `Exec=${script} %u`,
      `MimeType=${types.join(';')};`, 'NoDisplay=true', '',
    ].join('\n'));
    fs.writeFileSync(path.join(this.configHome, 'mimeapps.list'),
      ['[Default Applications]', ...types.map((t) => `${t}=marovel-test-opener.desktop`), ''].join('\n'));
    return {
      started() {
        if (!fs.existsSync(log)) return [];
        return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);
      },
    };
  }

  // Every process of this world still alive: all of them run with this
  // world's HOME (hosts, services, web processes, the bus and what it started).
  processes() {
    const found = [];
    for (const pid of allPids()) {
      if (pid === process.pid || !processAlive(pid)) continue;
      if (processInfo(pid)?.env.HOME === this.home) found.push(pid);
    }
    return found;
  }

  async close() {
    for (const closer of this.closers.reverse()) await closer();
    try {
      process.kill(-this.bus.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    const xvfbEnded = this.xvfb && exited(this.xvfb);
    this.xvfb?.kill('SIGTERM');
    await settle(() => this.processes());
    // The next world may take this display number: the server is gone first.
    if (xvfbEnded && !(await Promise.race([xvfbEnded, delay(3000)]))) {
      this.xvfb.kill('SIGKILL');
      await xvfbEnded;
    }
    if (!process.env.MAROVEL_E2E_KEEP) {
      fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5 });
    }
  }
}
