// Acting on the app's window as a user would, through the world's X display
// (xdotool): the pointer, the keyboard, and the dialogs the app opens.
import { spawnSync } from 'node:child_process';

import { waitUntil } from './wait.mjs';

function xdotool(world, args) {
  const result = spawnSync('xdotool', args, { env: world.env(), encoding: 'utf8', timeout: 10000 });
  if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${result.stderr.trim()}`);
  return result.stdout.trim();
}

function geometry(world, id) {
  const shell = xdotool(world, ['getwindowgeometry', '--shell', id]);
  const get = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(shell)[1]);
  return { id, x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

// The app's main window, once it is on screen: {id, x, y, width, height}.
export function mainWindow(app) {
  return waitUntil(() => {
    app.abortIfEnded();
    const ids = xdotool(app.world, ['search', '--onlyvisible', '--name', '^Marovel$']).split('\n').filter(Boolean);
    return ids.length === 0 ? null : geometry(app.world, ids[0]);
  }, { timeout: 10000, what: 'the Marovel window' });
}

// Every window on the world's display that is mapped: {id, x, y, width, height, name}.
export function visibleWindows(world) {
  const ids = xdotool(world, ['search', '--onlyvisible', '--name', '.*']).split('\n').filter(Boolean);
  const windows = [];
  for (const id of ids) {
    try {
      windows.push({ ...geometry(world, id), name: xdotool(world, ['getwindowname', id]) });
    } catch {
      // gone meanwhile
    }
  }
  return windows;
}

// A dialog window the app opened beside its main window (a file chooser).
export async function waitForDialog(app, { timeout = 15000 } = {}) {
  const main = await mainWindow(app);
  return waitUntil(() => visibleWindows(app.world).find((w) => w.id !== main.id && w.name !== 'Marovel' &&
    w.width > 300 && w.height > 150 && !(w.width === 1400 && w.height === 1000)),
  { timeout, interval: 100, what: 'a dialog window' });
}

// Picks a file in a GTK file chooser by typing its path into the location
// entry (Ctrl+L), then confirms.
export function chooseFile(app, dialog, file) {
  xdotool(app.world, ['windowfocus', '--sync', dialog.id]);
  xdotool(app.world, ['key', 'ctrl+l']);
  xdotool(app.world, ['type', '--delay', '10', file]);
  xdotool(app.world, ['key', 'Return']);
}

// Closes a dialog with Escape.
export function dismiss(app, dialog) {
  xdotool(app.world, ['windowfocus', '--sync', dialog.id]);
  xdotool(app.world, ['key', 'Escape']);
}

// Clicks the centre of a control of the demo page with the real pointer.
// `ready` is the page's "ready" event, which carries its controls' boxes.
export async function click(app, ready, controlId) {
  const box = ready.controls?.[controlId];
  if (!box) throw new Error(`the page reported no control ${controlId}`);
  const { x, y } = await screenPoint(app, ready.viewport,
    box.x + Math.min(box.width / 2, 40), box.y + box.height / 2);
  xdotool(app.world, ['mousemove', String(x), String(y), 'click', '1']);
}

// Where a point of the page (CSS pixels, zoom 100 %) lies on the screen;
// `viewport` is the page's innerWidth and innerHeight.
export async function screenPoint(app, viewport, pageX, pageY) {
  const win = await mainWindow(app);
  // The web view fills the window below the header bar.
  const side = Math.max(0, Math.round((win.width - viewport.width) / 2));
  const top = win.height - viewport.height - side;
  return { x: win.x + side + Math.round(pageX), y: win.y + top + Math.round(pageY) };
}

// Drags with the real pointer through `stops` (screen points): the button
// goes down on the first, the pointer moves to each next one in steps at a
// hand's pace (each step a motion the drop site sees) and, once there,
// waits for `arrived(i)` (what the drop site shows by then); the button
// comes up on the last.
export async function dragAlong(world, stops, { arrived, steps = 12 } = {}) {
  const pace = () => new Promise((resolve) => setTimeout(resolve, 40));
  xdotool(world, ['mousemove', String(stops[0].x), String(stops[0].y), 'mousedown', '1']);
  for (let stop = 1; stop < stops.length; stop++) {
    const from = stops[stop - 1];
    const to = stops[stop];
    for (let i = 1; i <= steps; i++) {
      const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
      const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
      xdotool(world, ['mousemove', String(x), String(y)]);
      await pace();
    }
    await arrived?.(stop);
  }
  // One more motion where it ends, answered with what the site knows by now.
  const last = stops[stops.length - 1];
  xdotool(world, ['mousemove', String(last.x + 2), String(last.y + 2)]);
  await pace();
  xdotool(world, ['mouseup', '1']);
}

// Moves a window of the world's display (there is no window manager).
export function moveWindow(world, id, x, y) {
  xdotool(world, ['windowmove', '--sync', id, String(x), String(y)]);
  return geometry(world, id);
}

// The visible window with exactly this title, once it is on screen.
export function windowNamed(world, title) {
  return waitUntil(() => {
    const ids = xdotool(world, ['search', '--onlyvisible', '--name', `^${title}$`]).split('\n').filter(Boolean);
    return ids.length === 0 ? null : geometry(world, ids[0]);
  }, { timeout: 10000, what: `the window "${title}"` });
}

// Types keys into the app's window (focused first: there is no window
// manager to give it focus).
export async function pressKeys(app, keys) {
  const win = await mainWindow(app);
  xdotool(app.world, ['windowfocus', '--sync', win.id]);
  xdotool(app.world, ['key', '--clearmodifiers', keys]);
}
