// The desktop's media controls (MPRIS) for a page playing with a media
// session: WebKit's player on the test's session bus names the app
// (Identity "Marovel", DesktopEntry the app's ID), says it can raise it,
// and Raise brings the window above one that covered it; the track and
// the playback state are still the page's.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { startPulse } from './support/audio.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { mainWindow, windowNamed } from './support/input.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };
const APP_ID = 'app.marovel.Desktop';

// Thirty seconds of a quiet tone, played with the session's metadata.
const PAGE = `
const rate = 8000, n = rate * 30, wav = new DataView(new ArrayBuffer(44 + n * 2));
const put = (at, text) => [...text].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
put(0, 'RIFF'); wav.setUint32(4, 36 + n * 2, true); put(8, 'WAVEfmt '); wav.setUint32(16, 16, true);
wav.setUint16(20, 1, true); wav.setUint16(22, 1, true); wav.setUint32(24, rate, true); wav.setUint32(28, rate * 2, true);
wav.setUint16(32, 2, true); wav.setUint16(34, 16, true); put(36, 'data'); wav.setUint32(40, n * 2, true);
for (let i = 0; i < n; i++) wav.setInt16(44 + i * 2, Math.round(3000 * Math.sin(2 * Math.PI * 440 * i / rate)), true);
const audio = new Audio(URL.createObjectURL(new Blob([wav], { type: 'audio/wav' })));
navigator.mediaSession.metadata = new MediaMetadata({ title: 'Take one', artist: 'Choir' });
audio.play().then(() => fetch('/report/playing'), (e) => fetch('/report/refused?' + encodeURIComponent(e)));
`;

function gdbus(world, args) {
  const r = spawnSync('gdbus', ['call', '--session', ...args], { env: world.env(), encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) throw new Error(`gdbus ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

const mpris = (world, name, method, ...args) =>
  gdbus(world, ['--dest', name, '--object-path', '/org/mpris/MediaPlayer2', '--method', method, ...args]);

// The top-level windows of the display, topmost first (as xwininfo lists them).
function stacking(world) {
  const r = spawnSync('xwininfo', ['-root', '-children'], { env: world.env(), encoding: 'utf8', timeout: 10000 });
  return [...r.stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => Number(m[1]));
}

test('the media controls name the app and raise its window', T, async (t) => {
  const world = await World.open(t, { name: 'media-controls' });
  const pulse = await startPulse(world);
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { scripts: { '/app/train': PAGE }, steps: [...LISTEN, { hang: true }] });
  const app = marovel.launch([], { env: pulse });
  const played = await service.cursor().next((r) => r.event === 'request' && r.path.startsWith('/report/'),
    { what: 'the page to play' });
  assert.equal(played.path, '/report/playing', played.query);

  const player = await waitUntil(() => {
    const names = gdbus(world, ['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.ListNames']);
    return names.match(new RegExp(`org\\.mpris\\.MediaPlayer2\\.${APP_ID.replaceAll('.', '\\.')}\\.[\\w.-]+`))?.[0];
  }, { timeout: 15000, what: "the page's player on the bus" });

  const root = mpris(world, player, 'org.freedesktop.DBus.Properties.GetAll', 'org.mpris.MediaPlayer2');
  for (const property of ["'Identity': <'Marovel'>", `'DesktopEntry': <'${APP_ID}'>`, "'CanRaise': <true>",
    "'CanQuit': <false>", "'HasTrackList': <false>"]) {
    assert.ok(root.includes(property), `${property} in ${root}`);
  }
  // One by one as well, as some desktops ask.
  assert.equal(mpris(world, player, 'org.freedesktop.DBus.Properties.Get', 'org.mpris.MediaPlayer2', 'DesktopEntry').trim(),
    `(<'${APP_ID}'>,)`);
  assert.equal(mpris(world, player, 'org.freedesktop.DBus.Properties.Get', 'org.mpris.MediaPlayer2', 'Identity').trim(),
    "(<'Marovel'>,)");
  const playing = mpris(world, player, 'org.freedesktop.DBus.Properties.GetAll', 'org.mpris.MediaPlayer2.Player');
  assert.match(playing, /'PlaybackStatus': <'Playing'>/);
  assert.match(playing, /'xesam:title': <'Take one'>/);

  // Another window covers Marovel's; Raise puts Marovel's on top again.
  const win = await mainWindow(app);
  const cover = spawn('xev', ['-geometry', '1400x1000+0+0'], { env: world.env(), stdio: 'ignore' });
  world.onClose(() => cover.kill());
  const covering = await windowNamed(world, 'Event Tester');
  const above = (a, b) => {
    const order = stacking(world);
    return order.includes(Number(a)) && order.indexOf(Number(a)) < order.indexOf(Number(b));
  };
  await waitUntil(() => above(covering.id, win.id), { what: 'the other window above Marovel' });
  assert.equal(mpris(world, player, 'org.mpris.MediaPlayer2.Raise').trim(), '()');
  await waitUntil(() => above(win.id, covering.id), { timeout: 10000, what: 'Marovel above the other window' });

  // The track is the page's still: pausing through the controls pauses it.
  assert.equal(mpris(world, player, 'org.mpris.MediaPlayer2.Player.Pause').trim(), '()');
  await waitUntil(() => /'Paused'/.test(mpris(world, player, 'org.freedesktop.DBus.Properties.Get',
    'org.mpris.MediaPlayer2.Player', 'PlaybackStatus')), { timeout: 10000, what: 'the page to pause' });
  assert.equal((await app.quit()).code, 0);
});
