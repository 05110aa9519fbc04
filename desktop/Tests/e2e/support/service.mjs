// The demo local service, observed from outside through its event log
// (GET /api/events), where the demo page reports what it saw; and the
// service started by hand, the way the host starts it.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { trackOutput } from './child.mjs';
import { workspaceDir } from './repo.mjs';
import { Cursor, WaitAborted, waitUntil } from './wait.mjs';

// The studio paths the demo workspace serves.
export const STUDIO_PATHS = [
  '/', '/sessions', '/plugin-voice', '/app/train', '/app/generate', '/app/vocal-processor',
  '/app/pitch-control', '/app/choir-studio', '/app/song-generator', '/app/drum-samples',
  '/app/lyric-swap', '/app/stem-splitter', '/app/song-to-midi', '/app/slop-machine',
  '/app/key-bpm-finder', '/app/lyrics-transcriber',
];

export class Service {
  constructor(url, pid = null) {
    this.url = url;
    this.pid = pid;
  }

  async get(pathAndQuery, init = {}) {
    return fetch(new URL(pathAndQuery, this.url), { ...init, redirect: 'manual' });
  }

  // The events after `after`, oldest first; with `wait`, the service holds
  // the answer up to that many ms until there is one.
  async events({ after = 0, wait = 0 } = {}) {
    const res = await this.get(`/api/events?after=${after}&wait=${wait}`);
    if (!res.ok) throw new Error(`GET /api/events answered ${res.status}`);
    return (await res.json()).events;
  }

  // The event log as an ordered log for a Cursor.
  entriesAfter(seq, { wait = 0 } = {}) {
    return this.events({ after: seq, wait });
  }

  describe(events) {
    return JSON.stringify(events.map(({ time, layout, controls, viewport, ...rest }) => rest)).slice(0, 2000);
  }

  // A cursor over the event log, after event `after`.
  cursor(after = 0) {
    return new Cursor(this, { after });
  }

  // The first event after `after` that matches.
  async waitForEvent(match, { timeout = 20000, after = 0, what = 'an event' } = {}) {
    return this.cursor(after).next(match, { timeout, what });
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
