// Fault scenarios of deep links and downloads, run on the app folder: links
// by the hundred and in quick bursts (the demo workspace reports every
// request it takes over), and downloads whose name is taken while they are
// decided (the scripted fake service, support/fake-node.mjs).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { servicesOf } from './support/procfs.mjs';
import { STUDIO_PATHS } from './support/service.mjs';
import { waitUntil } from './support/wait.mjs';
import { documents, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 180000 };

// Links the app must skip, of every kind that fails a test.
const INVALID = [
  'marovel://studio', 'marovel://studio/app/train/', 'marovel://studio/App/train', 'marovel://studio/app/%74rain',
  'marovel://studio/app/generate?', 'marovel://studio/app/generate#x', 'marovel://studio:80/app/generate',
  'marovel://user@studio/app/generate', 'marovel://other/app/generate', 'marovel:///app/generate',
  'marovel:studio/app/generate', 'https://example.org/app/generate', 'marovel://studio/app/gen erate',
  `marovel://studio/${'x'.repeat(4000)}`, 'marovel://studio/app/ünicode', '',
];

test('hundreds of links in one call, and many calls in quick succession: the last valid link wins', T, async (t) => {
  const world = await World.open(t, { name: 'many-links' });
  const marovel = new AppFolder(world);
  const app = marovel.launch();
  const service = await app.waitForService();
  const events = service.cursor();
  await events.next((e) => e.type === 'ready', { what: 'the workspace page' });
  // Each link followed is the next navigation: one that should have been
  // skipped would come before it.
  const nextNavigate = (what) => events.next((e) => e.type === 'navigate', { what });

  // One call: 400 links, valid ones spread among the invalid, the last valid
  // one followed by more invalid ones.
  const links = [];
  for (let i = 0; i < 400; i++) {
    links.push(i % 7 === 3 ? `marovel://studio${STUDIO_PATHS[i % STUDIO_PATHS.length]}` : INVALID[i % INVALID.length]);
  }
  links.push('marovel://studio/app/stem-splitter', ...INVALID);
  const one = await marovel.openLinks(links);
  assert.equal(one.code, 0, one.output);
  assert.equal((await nextNavigate('the link of the long call')).detail, '/app/stem-splitter');

  // A burst: a call at once for every other studio, each with a valid link
  // among invalid ones. Their order of arrival is not defined; each is
  // followed once. The paths are distinct: a link to the view the page
  // already shows is rightly not sent to it again, which would make the
  // count depend on the order of arrival.
  const burst = STUDIO_PATHS.filter((p) => p !== '/app/stem-splitter');
  const results = await Promise.all(burst.map((p, i) =>
    marovel.openLinks([INVALID[i % INVALID.length], `marovel://studio${p}`, INVALID[(i + 3) % INVALID.length]])));
  for (const r of results) assert.equal(r.code, 0, r.output);
  const followed = [];
  for (let i = 0; i < burst.length; i++) followed.push((await nextNavigate(`link ${i + 1} of the burst`)).detail);
  assert.deepEqual([...followed].sort(), [...burst].sort());

  // Calls one right after the other: the last one is where the page ends.
  const sequence = ['/sessions', '/app/song-to-midi', '/plugin-voice', '/app/lyrics-transcriber', '/app/key-bpm-finder'];
  for (const p of sequence) {
    assert.equal((await marovel.openLinks([`marovel://studio${p}`, ...INVALID.slice(0, 3)])).code, 0);
  }
  for (const p of sequence) assert.equal((await nextNavigate(`the link to ${p}`)).detail, p);
  await waitForPage(app, (p) => p.uri === `${service.url}/app/key-bpm-finder`, { what: 'the last studio' });

  // Nothing reloaded, nothing else started, the host still runs.
  const all = await service.events();
  assert.deepEqual(all.filter((e) => e.type === 'page').map((e) => e.path), ['/app/train']);
  assert.ok(all.filter((e) => e.type === 'navigate').every((e) => e.handled));
  assert.equal(servicesOf(app.pid).length, 1);
  assert.ok(app.running);
  await app.quit();
});

test('two downloads of one name at once, the name taken while they are decided: no file lost or overwritten', T, async (t) => {
  const world = await World.open(t, { name: 'download-race' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, {
    downloads: {
      page: '/app/train',
      name: 'take.wav',
      together: 2,
      // Taken just before the web view decides, the second one by a
      // partial download's name; then the numbered names while it decides.
      userFiles: [
        { name: 'take.wav', content: 'the user take, not a download' },
        { name: 'take-2.wav.wkdownload', content: 'a partial file of another program' },
      ],
      race: { base: 'take', ext: '.wav', from: 3 },
    },
    steps: LISTEN,
  });
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await service.waitFor('downloads-sent', { timeout: 30000 });

  const bodies = service.events('download-body').map((r) => r.body).sort();
  assert.equal(bodies.length, 2);
  const userMade = new Map(service.events('user-file').map((f) => [f.name, f.content]));
  assert.ok(userMade.has('take.wav') && userMade.has('take-2.wav.wkdownload'));
  const contents = await waitUntil(() => {
    const names = fs.readdirSync(world.downloads);
    const all = new Map(names.map((n) => [n, fs.readFileSync(path.join(world.downloads, n), 'utf8')]));
    const finished = names.every((n) => !n.endsWith('.wkdownload') || userMade.has(n));
    return finished && bodies.every((b) => [...all.values()].includes(b)) ? all : null;
  }, { what: 'both downloads to finish', timeout: 30000 });

  // Every file the user made is there as the user made it.
  for (const [name, content] of userMade) assert.equal(contents.get(name), content, name);
  // Each download is in a file of its own, a free name of the series.
  const downloaded = [...contents].filter(([name]) => !userMade.has(name));
  assert.deepEqual(downloaded.map(([, body]) => body).sort(), bodies);
  for (const [name] of downloaded) {
    assert.match(name, /^take-\d+\.wav$/);
    assert.notEqual(name, 'take-2.wav', 'the name whose partial file was taken');
  }
  const race = service.events('race-over')[0];
  t.diagnostic(`downloads went to ${downloaded.map(([name]) => name).join(' and ')}; meanwhile the user ` +
    `took ${userMade.size} names (up to take-${race.lastTried}.wav) and was refused ` +
    `${service.events('user-file-refused').length}`);
  // The workspace stayed, with its two frames.
  const shown = documents(app).filter((d) => d.showing && d.uri === `${address}/app/train`);
  assert.equal(shown.length, 1, JSON.stringify(documents(app)));
  assert.ok(app.running);
  await app.quit();
});
