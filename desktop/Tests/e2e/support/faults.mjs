// Helpers of the fault scenarios: the scripted fake service and what the
// tests read from /proc about the host.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { waitUntil } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Installs fault-service.mjs as the runtime of the world's copied app folder,
// playing `scenario` (see the steps at the top of fault-service.mjs).
// Returns a reader of what it recorded.
export function installFaultService(world, scenario) {
  const record = path.join(world.root, `fault-${Date.now()}-${Math.random().toString(16).slice(2)}.jsonl`);
  const source = fs.readFileSync(path.join(here, 'fault-service.mjs'), 'utf8');
  world.replaceFile('lib/marovel/runtime/bin/node', `#!${process.execPath}\n${source}`, 0o755);
  world.replaceFile('lib/marovel/runtime/bin/fault-scenario.json', JSON.stringify({ record, ...scenario }));
  const reader = {
    file: record,
    records() {
      if (!fs.existsSync(record)) return [];
      return fs.readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    events(name) {
      return reader.records().filter((r) => r.event === name);
    },
    // Waits for the first record of an event and returns it.
    waitFor(name, { timeout = 20000, count = 1 } = {}) {
      return waitUntil(() => {
        const found = reader.events(name);
        return found.length >= count ? found[count - 1] : null;
      }, { timeout, what: `the fake service to record "${name}"` });
    },
  };
  return reader;
}

// The resident memory of a process in KiB: now (VmRSS) and at its peak (VmHWM).
export function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), hwm: field('VmHWM') };
}

export const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
