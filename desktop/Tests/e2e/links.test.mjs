// Studio deep links, from the command line: at start-up and into a running app.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { servicesOf } from './support/procfs.mjs';
import { waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 90000 };

const INVALID_LINKS = [
  'marovel://studio/app/train/',
  'marovel://studio/App/train',
  'marovel://studio/app/%74rain',
  'marovel://studio',
  'marovel://studio/app/generate?',
  'marovel://studio/app/generate#',
  'marovel://studio/app/generate?take=2',
  'marovel://studio:80/app/generate',
  'marovel://user@studio/app/generate',
  'marovel://other/app/generate',
  'marovel:///app/generate',
  'marovel:studio/app/generate',
  'https://example.org/app/generate',
];

test('started with a link, the first page the service serves is that studio', T, async (t) => {
  const world = await World.open(t, { name: 'link-at-start' });
  const app = new AppFolder(world).launch(['marovel://studio/app/pitch-control']);
  const service = await app.waitForService();
  const first = await service.waitForEvent((e) => e.type === 'page', { what: 'the first page request' });
  assert.equal(first.path, '/app/pitch-control');
  const page = await waitForPage(app, (p) => p.uri === `${service.url}/app/pitch-control`);
  assert.ok(page.headings.some((h) => h.level === 1 && h.text === 'Pitch control'), JSON.stringify(page.headings));
  await app.quit();
});

test('a link into the running app switches the page in place; invalid links change nothing', T, async (t) => {
  const world = await World.open(t, { name: 'link-running' });
  const marovel = new AppFolder(world);
  const app = marovel.launch();
  const service = await app.waitForService();
  const events = service.cursor();
  const ready = await events.next((e) => e.type === 'ready', { what: 'the workspace page' });
  assert.equal(ready.path, '/app/train');

  const second = await marovel.openLinks(['marovel://studio/app/choir-studio']);
  assert.equal(second.code, 0, second.output);
  const navigate = await events.next((e) => e.type === 'navigate', { what: 'the link to the choir studio' });
  assert.equal(navigate.detail, '/app/choir-studio');
  assert.equal(navigate.handled, true);
  assert.equal(navigate.cancelable, true);
  assert.equal(navigate.from, '/app/train');
  await waitForPage(app, (p) => p.uri === `${service.url}/app/choir-studio` &&
    p.headings.some((h) => h.level === 1 && h.text === 'Choir studio'), { what: 'the choir studio view' });

  // Links the app must ignore, alone and around nothing valid; then one valid
  // link as a marker: it must be the only request the page receives.
  const invalid = await marovel.openLinks(INVALID_LINKS);
  assert.equal(invalid.code, 0, invalid.output);
  for (const link of INVALID_LINKS.slice(0, 4)) assert.equal((await marovel.openLinks([link])).code, 0);
  assert.equal((await marovel.openLinks(['marovel://studio/sessions'])).code, 0);
  const { marker, passed } = await events.upTo((e) => e.type === 'navigate', { what: 'the link to /sessions' });
  assert.equal(marker.detail, '/sessions');
  assert.equal(marker.from, '/app/choir-studio', 'nothing moved the page before');
  assert.deepEqual(passed.filter((e) => e.type === 'page').map((e) => e.path), [], 'nothing reloaded the page');

  // No reload and no second service: one page request since start, one service.
  const all = await service.events();
  assert.deepEqual(all.filter((e) => e.type === 'page').map((e) => e.path), ['/app/train']);
  assert.equal(servicesOf(app.pid).length, 1);
  assert.equal(servicesOf(second.pid).length + servicesOf(invalid.pid).length, 0);
  await app.quit();
});
