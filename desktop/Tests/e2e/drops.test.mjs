// Files dragged onto the workspace with a real GTK 4 drag source (another
// process, driven by the pointer): local files reach the page's drop handler
// as Files that read like the files on disk, with the hover before it, and
// the source hears a drag-end with one action; a list of web addresses gets
// nothing, and a link dragged from a browser is WebKit's as ever, its drag
// now ending with one action too. One launch, three drags.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { DragSource } from './support/drag-source.mjs';
import { dragAlong, screenPoint } from './support/input.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };
const COPY = 1;

// A mono 16-bit PCM WAV of a 440 Hz tone.
function toneWav(seconds, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const fileUri = (file) => `file://${file.split('/').map(encodeURIComponent).join('/')}`;

test('dropped files reach the page as Files; web addresses and links get nothing new', T, async (t) => {
  const world = await World.open(t, { name: 'drops' });
  const browser = world.installFakeBrowser();
  // A name with a space and a non-ASCII letter: the addresses are decoded.
  const song = path.join(world.home, 'take one é.wav');
  const notes = path.join(world.home, 'notes.txt');
  fs.writeFileSync(song, toneWav(1.5));
  fs.writeFileSync(notes, 'verse, chorus, verse\n');

  const app = new AppFolder(world).launch(['marovel://studio/app/key-bpm-finder']);
  const service = await app.waitForService();
  const shown = await service.waitForEvent((e) => e.type === 'finder-shown', { what: 'the finder view' });
  const zone = await screenPoint(app, shown.viewport,
    shown.zone.x + shown.zone.width / 2, shown.zone.y + shown.zone.height / 2);

  // 1. Two local files, from a source that offers copy, move and link: onto
  // the zone, out of the window again, back, and dropped.
  const files = await DragSource.open(world, 'files', [fileUri(song), fileUri(notes)]);
  const cursor = service.cursor(shown.seq);
  const hover = service.cursor(shown.seq);
  const zoneSays = (phase) => hover.next((e) => e.type === 'finder-drag', { what: `the zone's ${phase}` })
    .then((e) => assert.equal(e.phase, phase, JSON.stringify(e)));
  await dragAlong(world, [files.grip, zone, files.grip, zone], {
    arrived: (stop) => zoneSays(stop === 2 ? 'leave' : 'enter'),
  });
  const { marker: drop, passed } = await cursor.upTo((e) => e.type === 'finder-drop', { what: 'the drop' });
  assert.deepEqual(drop.files, [
    { name: 'take one é.wav', size: fs.statSync(song).size, type: 'audio/x-wav', sha256: sha256(fs.readFileSync(song)) },
    { name: 'notes.txt', size: 21, type: 'text/plain', sha256: sha256(fs.readFileSync(notes)) },
  ]);
  assert.ok(Math.abs(drop.duration - 1.5) < 0.01, `decoded length ${drop.duration}`);
  assert.ok(drop.peak > 0.3, `the waveform has the tone in it (peak ${drop.peak})`);
  assert.deepEqual(passed.filter((e) => e.type === 'finder-drag').map((e) => [e.phase, e.types]),
    [['enter', ['Files']], ['leave', undefined], ['enter', ['Files']]], 'the hover came, went and came back');
  // Every drag event the page saw on the way held both files: none came
  // from WebKit's own drop handling beside ours.
  const seen = passed.filter((e) => e.type === 'page-drag');
  assert.deepEqual(seen.filter((e) => e.files !== 2 || e.trusted), [], JSON.stringify(seen));
  assert.equal(seen[0]?.event, 'dragenter');
  assert.deepEqual(seen.filter((e) => e.event === 'drop'), [seen.at(-1)], 'one drop, last');
  assert.deepEqual(await files.ended(1), { action: COPY, cancel: null }, 'the source ends its drag with copy');
  await files.close();

  // 2. A file list of web addresses: not local, so the page gets no drag.
  const remote = await DragSource.open(world, 'files', ['https://example.org/take.wav']);
  const beforeRemote = service.cursor(drop.seq);
  await dragAlong(world, [remote.grip, zone]);
  assert.equal((await remote.ended(1)).action, 0, 'nobody took it');
  await remote.close();

  // 3. A link as a browser drags one: WebKit's own drop handling, as ever
  // (its events, no Files). It also comes after the second drag, as the
  // marker that the page saw nothing of that one.
  const link = await DragSource.open(world, 'link', ['https://example.org/take.wav']);
  await dragAlong(world, [link.grip, zone]);
  const { marker: webkitDrag, passed: duringRemote } = await beforeRemote.upTo(
    (e) => e.type === 'page-drag', { what: "WebKit's drag events for the link" });
  assert.deepEqual(duringRemote.filter((e) => e.type.startsWith('finder') || e.type === 'page-drag'), [],
    'the web addresses gave the page nothing');
  assert.deepEqual({ trusted: webkitDrag.trusted, files: webkitDrag.files }, { trusted: true, files: 0 });
  // WebKit drops a link by loading it, which the window sends to the
  // browser; and its finish, the one GDK refused with several actions,
  // reaches the source with one.
  await waitUntil(() => browser.opened().length === 1, { what: 'the dropped link to go to the browser' });
  assert.deepEqual(browser.opened(), ['https://example.org/take.wav']);
  assert.deepEqual(await link.ended(1), { action: COPY, cancel: null });
  await link.close();

  assert.doesNotMatch(app.output, /Gdk-CRITICAL|gdk_drop_finish/, 'no drop was finished with several actions');
  await app.quit();
});
