// A notification server of a test's own on a world's bus
// (fake-notifications.py), and what it was asked.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { supportDir } from './repo.mjs';
import { waitUntil } from './wait.mjs';
import { settle } from './world.mjs';

// `kind`: "gtk" (org.gtk.Notifications) or "fdo" (org.freedesktop.Notifications).
export async function startFakeNotifications(world, kind) {
  const log = path.join(world.root, `notifications-${kind}.jsonl`);
  // Debian's own Python, which has the GObject bindings (python3-gi).
  const child = spawn('/usr/bin/python3', [path.join(supportDir, 'fake-notifications.py'), kind, log],
    { env: world.env(), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  world.onClose(() => {
    child.kill('SIGTERM');
    return settle(() => (child.exitCode === null && child.signalCode === null ? [child.pid] : []));
  });
  const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  await waitUntil(() => {
    if (child.exitCode !== null) throw new Error(`the fake notification server exited: ${stderr}`);
    return calls().some((c) => c.call === 'ready');
  }, { what: `the fake ${kind} notification server` });
  return { calls };
}
