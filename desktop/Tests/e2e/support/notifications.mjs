// A notification server of a test's own on a world's bus
// (fake-notifications.py), and what it was asked.
import path from 'node:path';

import { startFakeBusService } from './fake-bus-service.mjs';

// `kind`: "gtk" (org.gtk.Notifications) or "fdo" (org.freedesktop.Notifications).
export function startFakeNotifications(world, kind) {
  return startFakeBusService(world, 'fake-notifications.py', [kind],
    { log: path.join(world.root, `notifications-${kind}.jsonl`), what: `the fake ${kind} notification server` });
}
