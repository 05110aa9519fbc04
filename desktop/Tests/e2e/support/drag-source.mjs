// A real GTK 4 drag source in the world (drag-source.py): a small window
// the pointer can drag a file list or a browser's link out of, and what it
// heard back about each drag.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { trackOutput } from './child.mjs';
import { moveWindow, windowNamed } from './input.mjs';
import { supportDir } from './repo.mjs';
import { waitUntil } from './wait.mjs';

const PYTHON = '/usr/bin/python3'; // Debian's, where python3-gi lives

export class DragSource {
  // kind: 'files' (items: file addresses) or 'link' (items: one address).
  // The window is put at (x, y) on the screen.
  static async open(world, kind, items, { x = 1180, y = 820 } = {}) {
    const child = spawn(PYTHON, [path.join(supportDir, 'drag-source.py'), kind, ...items], {
      env: world.env({ GTK_A11Y: 'none', GSK_RENDERER: 'cairo' }), stdio: ['ignore', 'pipe', 'pipe'],
    });
    const source = new DragSource(child);
    world.onClose(() => source.close());
    await waitUntil(() => {
      if (source.run.status) throw new Error(`the drag source exited: ${source.run.output}`);
      return source.messages().some((m) => m.ready);
    }, { what: 'the drag source window' });
    const window = moveWindow(world, (await windowNamed(world, 'Drag source')).id, x, y);
    source.grip = { x: window.x + Math.round(window.width / 2), y: window.y + Math.round(window.height / 2) };
    return source;
  }

  constructor(child) {
    this.child = child;
    this.run = trackOutput(child);
  }

  // Its JSON lines so far.
  messages() {
    return this.run.output.split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
  }

  // What the n-th drag (from 1) ended with: {action, cancel} (see
  // drag-source.py).
  ended(n, { timeout = 10000 } = {}) {
    return waitUntil(() => {
      const ends = this.messages().filter((m) => 'dragEnd' in m);
      return ends.length < n ? null : { action: ends[n - 1].dragEnd, cancel: ends[n - 1].cancel };
    }, { timeout, what: `the end of drag ${n}` });
  }

  close() {
    if (!this.run.status) this.child.kill('SIGTERM');
    return this.run.exited;
  }
}
