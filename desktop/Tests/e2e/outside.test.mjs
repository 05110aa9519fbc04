// What a page can reach past the window, tried as an attacker would in the
// built app folder: addresses of every scheme handed to the desktop by
// navigation, by frame and by window.open; a click that opens 200 windows;
// a flood of notifications; forged notification messages; and an opaque
// frame. A default program of the test's own logs every start.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { click } from './support/input.mjs';
import { startFakeNotifications } from './support/notifications.mjs';
import { memoryOf, mib } from './support/procfs.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 240000 };
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Addresses no page may hand to the desktop.
const UNSAFE = [
  'file:///etc/hostname',
  'file:///usr/share/applications/',
  'smb://fileserver/public',
  'sftp://me@example.org/etc',
  'apt:hello',
  'ghelp:gnome-terminal',
  'data:text/html,<h1>x</h1>',
  'blob:http://127.0.0.1/6f0c',
  'x-unknown:thing',
];
// Web and mail addresses and Marovel's own links, which may go out.
const ALLOWED = ['mailto:team@example.org', 'marovel://studio/app/generate', 'https://example.org/navigated'];

const REPORT = `
const report = (what, data = {}) => fetch('/report/' + what + '?' + new URLSearchParams({ data: JSON.stringify(data) }));
`;

// The page tries every unsafe address as a top-level navigation and as a
// frame, then the allowed ones; then it offers a button: each of the first
// clicks opens one unsafe address and one web address, the last opens 200.
const ROADS = `${REPORT}
const UNSAFE = ${JSON.stringify(UNSAFE)};
const ALLOWED = ${JSON.stringify(ALLOWED)};
const button = document.createElement('button');
button.textContent = 'go';
button.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px';
document.body.append(button);
let clicks = 0;
button.addEventListener('click', () => {
  const n = clicks++;
  if (n < UNSAFE.length) {
    window.open(UNSAFE[n]);
    window.open('https://example.org/after/' + n);
  } else {
    for (let i = 0; i < 200; i++) window.open('https://example.org/flood/' + i);
  }
  report('clicked', { n });
});
(async () => {
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (const url of UNSAFE) { location.href = url; await wait(150); }
  for (const url of UNSAFE) {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.append(frame);
  }
  await wait(1000);
  for (const url of ALLOWED) { location.href = url; await wait(150); }
  const box = button.getBoundingClientRect();
  report('ready', { viewport: { width: innerWidth, height: innerHeight },
    box: { x: box.x, y: box.y, width: box.width, height: box.height } });
})();
`;

function reports(service, what) {
  return service.events('request').filter((r) => r.path === `/report/${what}`)
    .map((r) => JSON.parse(new URLSearchParams(r.query).get('data')));
}
const waitForReport = (service, what, { count = 1, timeout = 30000 } = {}) =>
  waitUntil(() => reports(service, what).length >= count && reports(service, what)[count - 1],
    { timeout, what: `the page's report "${what}" (${count})` });

test('only web and mail addresses and Marovel links leave the window, one window per click', T, async (t) => {
  const world = await World.open(t, { name: 'outside-roads' });
  const opener = world.installFakeOpener();
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { scripts: { '/app/train': ROADS }, steps: LISTEN });
  const app = marovel.launch();
  const ready = await waitForReport(service, 'ready');
  // The navigations the page made without a gesture: the allowed ones only.
  await waitUntil(() => opener.started().length >= ALLOWED.length, { what: 'the allowed navigations' });
  const controls = { controls: { go: ready.box }, viewport: ready.viewport };

  for (let n = 0; n <= UNSAFE.length; n++) {
    await click(app, controls, 'go');
    await waitForReport(service, 'clicked', { count: n + 1 });
  }
  const expected = [...ALLOWED, ...UNSAFE.map((_, n) => `https://example.org/after/${n}`), 'https://example.org/flood/0'];
  await waitUntil(() => opener.started().length >= expected.length, { what: 'the web addresses of the clicks' });
  // Long enough for what was dropped to have shown up, were it queued.
  await pause(3000);
  assert.deepEqual(opener.started(), expected);
  assert.ok(app.running);
  await app.quit();
});

// The main page shows one notification, lets an opaque frame try the
// handler, floods the desktop with 10,000 notifications, and (once the
// test has measured the host) sends 1,000,000 forged messages.
const NOTIFY = `${REPORT}
(async () => {
  const first = new Notification('First', { body: 'one' });
  await new Promise((resolve) => first.addEventListener('show', resolve));

  const fromFrame = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
  const frame = document.createElement('iframe');
  frame.sandbox = 'allow-scripts';
  frame.srcdoc = \`<script>
    (async () => {
      const handler = window.webkit?.messageHandlers?.marovelNotifications;
      const answers = [];
      for (const message of [{ kind: 'show', title: 'From the frame' }, { kind: 'close', key: 'workspace-1' },
                             { kind: 'wait', key: 'workspace-1' }, { kind: 'show', title: 'From the frame', token: '0' }]) {
        try { answers.push(String(await handler.postMessage(message))); } catch { answers.push('refused'); }
      }
      let permission = null;
      try { permission = Notification.permission; new Notification('From the frame too'); } catch {}
      parent.postMessage({ handler: Boolean(handler), answers, permission }, '*');
    })();
  <\\/script>\`;
  document.body.append(frame);
  report('frame', await fromFrame);

  let shown = 0;
  const flood = [];
  for (let i = 0; i < 10000; i++) {
    const n = new Notification('Flood ' + i, { body: 'flooding' });
    flood.push(new Promise((resolve) => {
      n.addEventListener('show', () => { shown++; resolve(); });
      n.addEventListener('error', resolve);
    }));
  }
  await Promise.all(flood);
  report('flooded', { shown });

  await fetch('/after-signal/SIGUSR2');
  const handler = window.webkit.messageHandlers.marovelNotifications;
  let refused = 0, answered = 0;
  for (let batch = 0; batch < 100; batch++) {
    const sent = [];
    for (let i = 0; i < 10000; i++) sent.push(handler.postMessage({ kind: 'wait', key: 'workspace-' + (batch * 10000 + i) }));
    for (const r of await Promise.allSettled(sent)) r.status === 'rejected' ? refused++ : answered++;
  }
  report('forged', { refused, answered });
})();
`;

test('notifications: the main frame only, a flood folded, forged messages cost the host nothing', T, async (t) => {
  const world = await World.open(t, { name: 'outside-notify' });
  const server = await startFakeNotifications(world, 'gtk');
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { scripts: { '/app/train': NOTIFY }, steps: LISTEN });
  const app = marovel.launch();
  const adds = () => server.calls().filter((c) => c.call === 'AddNotification');

  const frame = await waitForReport(service, 'frame');
  // WebKitGTK offers the handler to every frame; without the top frame's
  // script the frame neither shows, withdraws nor waits.
  assert.deepEqual(frame.answers, ['refused', 'refused', 'refused', 'refused']);
  assert.notEqual(frame.permission, 'granted');

  const flooded = await waitForReport(service, 'flooded', { timeout: 60000 });
  assert.equal(flooded.shown, 10000, 'each notification of the page was given its key');
  const folded = await waitUntil(() => adds().find((c) => c.id === 'workspace-folded'),
    { timeout: 15000, what: 'the folded notice' });
  await pause(2000);
  t.diagnostic(`notices on the desktop: ${adds().map((c) => c.fields.title).join(', ')}`);
  assert.ok(adds().length <= 5, `${adds().length} notices reached the desktop`);
  assert.match(folded.fields.body, /^flooding\nand \d+ more$/);
  assert.deepEqual(adds().filter((c) => /frame/.test(c.fields.title)), []);
  assert.deepEqual(server.calls().filter((c) => c.call === 'RemoveNotification' && c.id === 'workspace-1'), [],
    'the frame withdrew nothing');

  const before = memoryOf(app.pid);
  const started = Date.now();
  process.kill(service.started.pid, 'SIGUSR2');
  const forged = await waitForReport(service, 'forged', { timeout: 180000 });
  const after = memoryOf(app.pid);
  t.diagnostic(`1,000,000 forged messages in ${Date.now() - started} ms; host memory ${mib(before.rss)} before, ` +
    `${mib(after.rss)} after (peak ${mib(after.hwm)})`);
  assert.deepEqual(forged, { refused: 1000000, answered: 0 });
  assert.ok(after.rss - before.rss < 32 * 1024, `the host grew by ${mib(after.rss - before.rss)}`);
  await app.quit();
});
