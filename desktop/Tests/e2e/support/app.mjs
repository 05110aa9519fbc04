// The app folder under test, run in a world as a user would: launched,
// handed deep links by a second instance, quit; and altered, in a private
// copy, where a test needs another runtime, configuration or web build.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { runToEnd, trackOutput } from './child.mjs';
import { listeningPort, processAlive, servicesOf } from './procfs.mjs';
import { repoRoot } from './repo.mjs';
import { Service } from './service.mjs';
import { WaitAborted, waitUntil } from './wait.mjs';
import { settle } from './world.mjs';

// The built app folder: $MAROVEL_DIST_DIR/marovel, else <repo>/dist/marovel.
export function builtAppFolder() {
  const dist = process.env.MAROVEL_DIST_DIR || path.join(repoRoot, 'dist');
  const folder = path.join(dist, 'marovel');
  if (!fs.existsSync(path.join(folder, 'bin', 'marovel'))) {
    throw new Error(`no app folder at ${folder}: run scripts/build first (or set MAROVEL_DIST_DIR)`);
  }
  return folder;
}

function copyTree(from, to) {
  // Hard links where possible: the runtime is large and is never written to;
  // files a test alters are unlinked first (see AppFolder.replaceFile).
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

// The app folder a world runs: the built one (or the one at `path`: a copy
// elsewhere, an installed prefix such as /usr) until a test alters it, then a
// private copy. The hosts it launched end when the world closes.
export class AppFolder {
  constructor(world, { path: folder = builtAppFolder() } = {}) {
    this.world = world;
    this.path = folder;
    this.apps = [];
    world.onClose(() => this.end());
  }

  get resources() {
    return path.join(this.path, 'lib', 'marovel');
  }

  get executable() {
    return path.join(this.path, 'bin', 'marovel');
  }

  // --- altering it ------------------------------------------------------------

  copy() {
    if (this.path.startsWith(this.world.root)) return this.path;
    const copy = path.join(this.world.root, 'app', 'marovel');
    copyTree(this.path, copy);
    this.path = copy;
    return copy;
  }

  // Replaces a file of the copy without touching the built folder (the copy
  // is made of hard links).
  replaceFile(relative, content, mode = 0o644) {
    const file = path.join(this.copy(), relative);
    fs.rmSync(file, { force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content, { mode });
    return file;
  }

  removeFile(relative) {
    fs.rmSync(path.join(this.copy(), relative), { recursive: true, force: true });
  }

  writeConfig(config) {
    return this.replaceFile('lib/marovel/desktop-config.json',
      typeof config === 'string' || Buffer.isBuffer(config) ? config : JSON.stringify(config));
  }

  // --- running it -----------------------------------------------------------------

  launch(args = [], { env = {} } = {}) {
    const child = spawn(this.executable, args, {
      env: this.world.env(env), cwd: this.world.home, stdio: ['ignore', 'pipe', 'pipe'], ...this.world.spawnOptions,
    });
    const app = new App(this, child);
    this.apps.push(app);
    return app;
  }

  // Runs `marovel links...` to its end in this world: a second instance,
  // which hands its links to the running one over this world's bus.
  openLinks(links = [], { timeout = 15000 } = {}) {
    return runToEnd(this.executable, links, { env: this.world.env(), cwd: this.world.home, timeout });
  }

  // Asks the hosts still running to quit; then ends whatever of them and
  // their services is left.
  async end() {
    for (const app of this.apps) if (app.running) app.child.kill('SIGTERM');
    await settle(() => this.apps.flatMap((app) => app.leftovers()));
  }
}

// One host process launched from the app folder.
export class App {
  constructor(folder, child) {
    this.folder = folder;
    this.world = folder.world;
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

  // Throws WaitAborted once the host has exited: for waits on what it shows.
  abortIfEnded() {
    if (!this.running) {
      const world = this.world.logs.length ? `\nthe world's display and bus said: ${this.world.logs.join('')}` : '';
      throw new WaitAborted(`the app exited (${JSON.stringify(this.run.status)}): ${this.output}${world}`);
    }
  }

  services() {
    const found = servicesOf(this.pid);
    for (const info of found) this.seenServices.add(info.pid);
    return found;
  }

  // The host and the services it started that are still alive.
  leftovers() {
    const pids = new Set([this.pid, ...this.seenServices, ...this.services().map((info) => info.pid)]);
    return [...pids].filter(processAlive);
  }

  // Waits until the host has started its service and the service listens.
  async waitForService({ timeout = 20000 } = {}) {
    const found = await waitUntil(() => {
      this.abortIfEnded();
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
