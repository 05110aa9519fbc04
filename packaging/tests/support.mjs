// What the packaging tests share: running the real tools, reading what the
// desktop sees of the window (X properties), and snapshots of a folder.
// The worlds (display, bus, home), the app folders and the service's event
// log come from the end-to-end support modules.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { runToEnd } from '../../desktop/Tests/e2e/support/child.mjs';
import { mainWindow } from '../../desktop/Tests/e2e/support/input.mjs';
import {
  listeningPort, processAlive, processesWhere, servicesOf, signalAll,
} from '../../desktop/Tests/e2e/support/procfs.mjs';
import { repoRoot } from '../../desktop/Tests/e2e/support/repo.mjs';
import { Service } from '../../desktop/Tests/e2e/support/service.mjs';
import { waitUntil } from '../../desktop/Tests/e2e/support/wait.mjs';
import { settle } from '../../desktop/Tests/e2e/support/world.mjs';

export const APP_ID = 'app.marovel.Desktop';
export const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
export const ORANGE = 0xffff6b24; // the mark's colour, as opaque ARGB
export { repoRoot };

// Environment variables by which xdg-utils tell one desktop from another;
// none of them is set where a link is opened "with no desktop".
const DESKTOP_VARIABLES = [
  'XDG_CURRENT_DESKTOP', 'XDG_SESSION_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION',
  'KDE_SESSION_VERSION', 'GNOME_DESKTOP_SESSION_ID', 'MATE_DESKTOP_SESSION_ID', 'XDG_SESSION_TYPE',
  'WAYLAND_DISPLAY', 'BROWSER',
];

export function withoutDesktop(env) {
  const clean = { ...env };
  for (const name of DESKTOP_VARIABLES) delete clean[name];
  return clean;
}

// Runs a program to its end; returns {status, stdout, stderr}. Fails the test
// when it exits otherwise than `expect` says.
export function tool(command, args, { env, cwd, expect = 0, timeout = 120000, input } = {}) {
  const result = spawnSync(command, args, { env, cwd, encoding: 'utf8', timeout, input });
  if (result.error) throw result.error;
  if (expect !== null && result.status !== expect) {
    throw new Error(`${command} ${args.join(' ')} exited ${result.status ?? result.signal} ` +
      `(expected ${expect}):\n${result.stdout}\n${result.stderr}`);
  }
  return result;
}

// Runs a program in a world to its end, asynchronously (the app it hands a
// link to runs in the same event loop's observation).
export function runIn(world, command, args, { env = world.env(), timeout = 30000 } = {}) {
  return runToEnd(command, args, { env, cwd: world.home, timeout });
}

// The first Marovel host of this world that something else started (a link
// opened through a desktop entry), with its listening service. It and its
// service end when the world closes, before the display and the bus.
export async function waitForStartedHost(world, { timeout = 30000 } = {}) {
  const found = await waitUntil(() => {
    const hosts = processesWhere((env) => env.HOME === world.home)
      .filter((info) => /\/marovel$/.test(info.argv[0] ?? ''));
    for (const info of hosts) {
      for (const service of servicesOf(info.pid)) {
        const port = listeningPort(service.pid);
        if (port) return { pid: info.pid, info, port, service: service.pid };
      }
    }
    return null;
  }, { timeout, what: 'a Marovel host started from its desktop entry' });
  world.onClose(async () => {
    const left = () => [found.pid, found.service].filter(processAlive);
    signalAll(left(), 'SIGTERM');
    await settle(left);
  });
  return { ...found, service: new Service(`http://127.0.0.1:${found.port}`, found.service) };
}

// --- what the desktop sees of the window ---------------------------------------

function xprop(world, args) {
  return tool('xprop', args, { env: world.env() }).stdout;
}

// WM_CLASS, _GTK_APPLICATION_ID and the icon of the app's Marovel window.
export async function windowIdentity(app) {
  const { world } = app;
  const { id } = await mainWindow(app);
  const text = xprop(world, ['-id', id, 'WM_CLASS', '_GTK_APPLICATION_ID']);
  const wmClass = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/.exec(text);
  const appId = /_GTK_APPLICATION_ID\(UTF8_STRING\) = "([^"]*)"/.exec(text);
  const raw = xprop(world, ['-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON']);
  const icons = [];
  const match = /^_NET_WM_ICON=(.*)$/m.exec(raw);
  if (match) {
    const values = match[1].split(',').map((v) => Number(v.trim()));
    for (let i = 0; i + 2 <= values.length;) {
      const [width, height] = values.slice(i, i + 2);
      icons.push({ width, height, pixels: values.slice(i + 2, i + 2 + width * height) });
      i += 2 + width * height;
    }
  }
  return {
    instance: wmClass?.[1] ?? null,
    class: wmClass?.[2] ?? null,
    applicationId: appId?.[1] ?? null,
    icons,
  };
}

// The names owned on the world's session bus.
export function busNames(world) {
  const out = tool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames'], { env: world.env() }).stdout;
  return [...out.matchAll(/'([^']+)'/g)].map((m) => m[1]);
}

// Checks the window carries the app ID and the icon drawn for it, which GTK
// only finds in the icon theme when it is installed under that name.
export async function assertWindowIsMarovel(assert, app) {
  const identity = await windowIdentity(app);
  assert.equal(identity.instance, APP_ID, 'WM_CLASS instance (StartupWMClass)');
  assert.equal(identity.applicationId, APP_ID, '_GTK_APPLICATION_ID');
  assert.ok(busNames(app.world).includes(APP_ID), 'the app owns its ID on the session bus');
  assert.ok(identity.icons.length > 0, 'the window has an icon');
  const largest = identity.icons.reduce((a, b) => (a.width >= b.width ? a : b));
  const orange = largest.pixels.filter((p) => p === ORANGE).length;
  assert.ok(orange > largest.pixels.length / 10,
    `the window icon (${largest.width}x${largest.height}) is the orange mark: ${orange} orange pixels`);
}

// --- folders ---------------------------------------------------------------------

// Every entry below `root`: its kind and, for files, its content's hash; for
// links, their target.
export function snapshot(root) {
  const entries = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const rel = path.relative(root, full);
      if (entry.isSymbolicLink()) entries.set(rel, `link ${fs.readlinkSync(full)}`);
      else if (entry.isDirectory()) {
        entries.set(rel, 'dir');
        walk(full);
      } else {
        entries.set(rel, `file ${crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex')}`);
      }
    }
  };
  walk(root);
  return entries;
}

// The entries of `after` that are new or changed against `before`, and those gone.
export function difference(before, after) {
  const added = [...after].filter(([k, v]) => before.get(k) !== v).map(([k]) => k).sort();
  const removed = [...before.keys()].filter((k) => !after.has(k)).sort();
  return { added, removed };
}

// The width and height a PNG file says it has (its IHDR chunk).
export function pngSize(file) {
  const bytes = fs.readFileSync(file);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature) || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error(`${file} is not a PNG file`);
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// Key=value lines of a desktop entry's [Desktop Entry] group.
export function desktopEntry(file) {
  const keys = {};
  let group = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const header = /^\[(.*)\]$/.exec(line);
    if (header) group = header[1];
    else if (group === 'Desktop Entry' && line.includes('=') && !line.startsWith('#')) {
      keys[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
    }
  }
  return keys;
}
