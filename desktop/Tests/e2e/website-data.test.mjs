// What the workspace stores in the web view (local storage, IndexedDB, the
// cache) works within a run, and a later run, on a new port and so a new
// origin, finds none of an earlier run's data on disk: nothing piles up run
// after run. Each run keeps its data in a folder of its own, removed in the
// next run beside its first page. (The scripted fake service,
// support/fake-node.mjs.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 150000 };

// The start page stores the run's own port in local storage and in
// IndexedDB, then says so; the choir studio reads both back and reports
// what it found.
const STORE = `
const idb = () => new Promise((resolve, reject) => {
  const open = indexedDB.open('takes', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('takes');
  open.onsuccess = () => resolve(open.result);
  open.onerror = () => reject(open.error);
});
const tx = (db, mode, work) => new Promise((resolve, reject) => {
  const t = db.transaction('takes', mode);
  const request = work(t.objectStore('takes'));
  t.oncomplete = () => resolve(request.result);
  t.onerror = () => reject(t.error);
});
`;
const SCRIPTS = {
  '/app/train': `${STORE}
localStorage.setItem('run', location.port);
idb().then((db) => tx(db, 'readwrite', (s) => s.put(location.port, 'run')))
  .then(() => fetch('/stored'), (e) => fetch('/stored?error=' + encodeURIComponent(e)));`,
  '/app/choir-studio': `${STORE}
idb().then((db) => tx(db, 'readonly', (s) => s.get('run')))
  .then((v) => fetch('/read?' + new URLSearchParams({ local: localStorage.getItem('run'), idb: String(v) })));`,
};

// Every file under the folders WebKit keeps website data in, with its
// content, to look for one run's port in.
function storedFiles(world) {
  const files = [];
  // WebKit's own files come and go meanwhile (SQLite's -shm and -wal
  // files): one gone between listing and reading is skipped.
  const read = (what, fallback) => {
    try {
      return what();
    } catch (error) {
      if (error.code === 'ENOENT') return fallback;
      throw error;
    }
  };
  const walk = (dir) => {
    for (const entry of read(() => fs.readdirSync(dir, { withFileTypes: true }), [])) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) {
        const bytes = read(() => fs.readFileSync(full), null);
        if (bytes) files.push({ file: full, bytes });
      }
    }
  };
  walk(path.join(world.dataHome, 'app.marovel.Desktop'));
  walk(path.join(world.cacheHome, 'app.marovel.Desktop'));
  return files;
}

// Files that hold a run's origin: local storage and IndexedDB name it by
// its port, in UTF-8 or UTF-16 (SQLite keeps both).
function filesNaming(world, port) {
  const needles = [Buffer.from(`127.0.0.1_${port}`), Buffer.from(`127.0.0.1:${port}`),
    Buffer.from(`127.0.0.1:${port}`, 'utf16le'), Buffer.from(String(port), 'utf16le')];
  return storedFiles(world).filter(({ bytes }) => needles.some((n) => bytes.includes(n))).map(({ file }) => file);
}

async function oneRun(world, marovel, service, { link }) {
  const log = service.cursor(service.records().length);
  const app = marovel.launch();
  const listening = await log.next((r) => r.event === 'listening', { what: 'the fake workspace to listen' });
  const stored = await log.next((r) => r.event === 'request' && r.path === '/stored', { what: 'the page to store' });
  assert.equal(stored.query, '', 'storing failed');
  const port = new URL(listening.address).port;
  // WebKit writes storage to disk in its own time: the run's data is there
  // before it ends, so that a later run has something to remove.
  await waitUntil(() => filesNaming(world, port).length > 0,
    { timeout: 15000, what: `the run's data on disk (${storedFiles(world).map((f) => f.file)})` });
  let read = null;
  if (link) {
    assert.equal((await marovel.openLinks(['marovel://studio/app/choir-studio'])).code, 0);
    read = await log.next((r) => r.event === 'request' && r.path === '/read', { what: 'the next page to read' });
  }
  assert.equal((await app.quit()).code, 0);
  return { port, read: read && Object.fromEntries(new URLSearchParams(read.query)) };
}

test('stored data: kept within a run, gone from disk in the next run', T, async (t) => {
  const world = await World.open(t, { name: 'website-data' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { scripts: SCRIPTS, steps: LISTEN });

  // What WebKit's default session kept before each run had a folder of its own.
  const legacy = [path.join(world.dataHome, 'app.marovel.Desktop', 'localstorage', 'http_127.0.0.1_4000.localstorage'),
    path.join(world.cacheHome, 'app.marovel.Desktop', 'WebKitCache', 'Version 16', 'salt')];
  for (const file of legacy) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, 'an earlier run');
  }
  const runs = () => fs.readdirSync(path.join(world.dataHome, 'app.marovel.Desktop', 'runs'));

  // Within a run, another page of the workspace reads what the first stored.
  const first = await oneRun(world, marovel, service, { link: true });
  assert.deepEqual(legacy.filter((file) => fs.existsSync(file)), []);
  const firstRuns = runs();
  assert.equal(firstRuns.length, 1, firstRuns);
  assert.deepEqual(first.read, { local: first.port, idb: first.port });

  // The next run stores its own, and none of the first run's is left.
  const second = await oneRun(world, marovel, service, { link: false });
  assert.notEqual(second.port, first.port);
  assert.deepEqual(filesNaming(world, first.port), []);
  // Each run keeps its data in a folder of its own; the first run's is gone.
  assert.equal(runs().length, 1, runs());
  assert.notEqual(runs()[0], firstRuns[0]);
  assert.ok(filesNaming(world, second.port).every((f) => f.includes(path.join('runs', runs()[0]))));
  t.diagnostic(`after two runs: ${storedFiles(world).length} files of website data`);
});
