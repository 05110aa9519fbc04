// Installs the scripted fake service (fake-node.mjs) as the runtime of an
// app folder's copy and reads what it recorded.
import fs from 'node:fs';
import path from 'node:path';

import { supportDir } from './repo.mjs';
import { Cursor, waitUntil } from './wait.mjs';

// The steps that serve the fake workspace and announce it as the real
// service does: its address on a line of its own.
// The environment the host gives its service when desktop-config.json
// names nothing: the seven fixed variables and nothing inherited.
export function usualServiceEnvironment(folder, app) {
  const runtime = path.join(folder.resources, 'runtime');
  return {
    HOME: folder.world.home,
    PATH: `${path.join(runtime, 'bin')}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin`,
    LANG: 'en_US.UTF-8',
    MAROVEL_API_PORT: '0',
    MAROVEL_DESKTOP: '1',
    MAROVEL_DESKTOP_PARENT_PID: String(app.pid),
    MAROVEL_WEB_DIST: path.join(runtime, 'web'),
  };
}

export const LISTEN = [{ listen: true }, { print: '{address}\n' }];

// Replaces runtime/bin/node of `folder` (an AppFolder) by the fake service
// playing `scenario` ({steps, watchParent, downloads, cuts}; see fake-node.mjs).
export function installFakeService(folder, scenario) {
  const record = folder.world.scratchFile('fake-service', '.jsonl');
  const source = fs.readFileSync(path.join(supportDir, 'fake-node.mjs'), 'utf8');
  folder.replaceFile('lib/marovel/runtime/bin/node', `#!${process.execPath}\n${source}`, 0o755);
  folder.replaceFile('lib/marovel/runtime/bin/fake-service.json', JSON.stringify({ record, ...scenario }));
  return new FakeService(record);
}

// What the fake service recorded, oldest first; each record's `seq` is its
// line number, so that the records are an ordered log for a Cursor.
export class FakeService {
  constructor(file) {
    this.file = file;
  }

  records() {
    if (!fs.existsSync(this.file)) return [];
    return fs.readFileSync(this.file, 'utf8').split('\n').filter(Boolean)
      .map((line, i) => ({ ...JSON.parse(line), seq: i + 1 }));
  }

  events(name) {
    return this.records().filter((r) => r.event === name);
  }

  // Its first start record, or null before it started.
  get started() {
    return this.events('start')[0] ?? null;
  }

  async entriesAfter(seq, { wait = 0 } = {}) {
    const later = () => this.records().filter((r) => r.seq > seq);
    try {
      return await waitUntil(() => {
        const found = later();
        return found.length > 0 ? found : null;
      }, { timeout: wait, what: 'a record' });
    } catch {
      return later();
    }
  }

  describe(records) {
    return JSON.stringify(records.map(({ env, ...rest }) => rest)).slice(0, 2000);
  }

  cursor(after = 0) {
    return new Cursor(this, { after });
  }

  // Waits for the count-th record of an event and returns it.
  async waitFor(name, { timeout = 20000, count = 1 } = {}) {
    const deadline = Date.now() + timeout;
    const cursor = this.cursor();
    let found = null;
    for (let i = 0; i < count; i++) {
      found = await cursor.next((r) => r.event === name,
        { timeout: Math.max(1, deadline - Date.now()), what: `the fake service to record "${name}" (${count})` });
    }
    return found;
  }
}
