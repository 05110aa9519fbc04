// A stand-in for a desktop service on a world's session bus: a script of
// support/ that records each call it is asked as one JSON line in a log
// and writes {"call": "ready"} once it owns its name.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { supportDir } from './repo.mjs';
import { waitUntil } from './wait.mjs';
import { settle } from './world.mjs';

// Starts `script` (in support/) with `args` and the log's path last; the
// calls it recorded, read afresh each time.
export async function startFakeBusService(world, script, args, { log, what }) {
  // Debian's own Python, which has the GObject bindings (python3-gi).
  const child = spawn('/usr/bin/python3', [path.join(supportDir, script), ...args, log],
    { env: world.env(), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  world.onClose(() => {
    child.kill('SIGTERM');
    return settle(() => (child.exitCode === null && child.signalCode === null ? [child.pid] : []));
  });
  const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  await waitUntil(() => {
    if (child.exitCode !== null) throw new Error(`${what} exited: ${stderr}`);
    return calls().some((c) => c.call === 'ready');
  }, { what });
  return { calls };
}
