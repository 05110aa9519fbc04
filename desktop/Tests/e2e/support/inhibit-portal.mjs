// The desktop portal's Inhibit interface of a test's own on a world's bus
// (fake-inhibit-portal.py), and what it was asked.
import path from 'node:path';

import { startFakeBusService } from './fake-bus-service.mjs';

export function startFakeInhibitPortal(world) {
  return startFakeBusService(world, 'fake-inhibit-portal.py', [],
    { log: path.join(world.root, 'inhibit-portal.jsonl'), what: 'the fake inhibit portal' });
}
