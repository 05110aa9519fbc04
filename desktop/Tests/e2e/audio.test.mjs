// The workspace's audio work in the real host, with a private PulseAudio
// whose microphone plays a 440 Hz tone: pages written for WebKit on other
// platforms record with MediaRecorder's defaults, play sound without a
// click, play the formats an audio workspace meets, and show desktop
// notifications whose click reaches the page. Each launch runs several
// checks; the page (support/audio/page.js) runs the plan it is given.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { click } from './support/input.mjs';
import { channelsOf, decode, decodeSamples, installAudioProbe, listenToTone, makeTestFiles, mp4Layout, sampleRateOf, startPulse, TONE_LEVEL, toneContinuity } from './support/audio.mjs';
import { runToEnd } from './support/child.mjs';
import { startFakeNotifications } from './support/notifications.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 150000 };

const FORMATS = [
  ['tone.wav', 'audio/wav'],
  ['tone.flac', 'audio/flac'],
  ['tone.mp3', 'audio/mpeg'],
  ['tone.m4a', 'audio/mp4; codecs="mp4a.40.2"'],
  ['tone.opus', 'audio/ogg; codecs=opus'],
  ['tone.webm', 'audio/webm; codecs=opus'],
  ['tone.ogg', 'audio/ogg; codecs=vorbis'],
];

// What every recording of the layer must be: one file whose boxes come
// once each, in order (MP4), decoding with no error to the time recorded.
function assertGoodRecording(results, name, found, seconds) {
  const what = `${name}: ${JSON.stringify(found)}`;
  assert.deepEqual(found.errors, [], what);
  assert.deepEqual(found.events, found.stateWhilePaused ? ['start', 'pause', 'resume', 'stop'] : ['start', 'stop'], what);
  assert.equal(found.stateWhileRecording, 'recording', what);
  assert.equal(found.stateAfter, 'inactive', what);
  assert.ok(found.size > 0, what);
  const file = results.file(`${name}.take`);
  if (found.mimeType === 'audio/mp4') {
    const { boxes, sequences } = mp4Layout(file);
    assert.deepEqual(boxes.filter((b) => b !== 'moof' && b !== 'mdat'), ['ftyp', 'moov'], `${what} boxes ${boxes}`);
    assert.deepEqual(sequences, sequences.map((_, i) => i + 1), `${what}: fragments once each, in order`);
  }
  const decoded = decode(file);
  assert.deepEqual(decoded.errors, [], `${name} decodes with no error`);
  const lengths = `decoded ${decoded.seconds.toFixed(3)} s of a ${seconds} s recording (the page's timer: ${found.recordedSeconds.toFixed(3)} s)`;
  assert.ok(Math.abs(decoded.seconds - seconds) <= 0.1, `${name}: ${lengths}`);
  // And the time the page itself saw between start() and stop(), up to the
  // last frame's padding (1024 samples, 21 ms at 48 kHz).
  assert.ok(Math.abs(decoded.seconds - found.recordedSeconds) <= 0.05, `${name}: ${lengths}`);
  return decoded.seconds;
}

test('recording with the defaults, sound without a click and the formats, in one launch', T, async (t) => {
  const world = await World.open(t, { name: 'audio' });
  const pulse = await startPulse(world);
  const media = makeTestFiles(path.join(world.root, 'media'));
  const folder = new AppFolder(world);
  const plan = [
    { name: 'autoplay', kind: 'autoplay', file: 'tone.wav' },
    { name: 'formats', kind: 'formats', files: FORMATS },
    { name: 'default-1s', kind: 'record', seconds: 1 },
    { name: 'default-3s-slices', kind: 'record', seconds: 3, timeslice: 250 },
    { name: 'mp4-2s', kind: 'record', seconds: 2, options: { mimeType: 'audio/mp4' } },
    { name: 'mp4-1s-slices', kind: 'record', seconds: 1, timeslice: 100, options: { mimeType: 'audio/mp4' } },
    { name: 'asked-rate', kind: 'record', seconds: 1, constraints: { sampleRate: { ideal: 44100 } } },
    // WebKit's own recorder, which the layer leaves to streams with video
    // and to other types.
    { name: 'webkit-own', kind: 'record', seconds: 2, options: { mimeType: 'video/mp4' } },
  ];
  const results = installAudioProbe(folder, plan, media);
  const app = folder.launch([], { env: pulse });

  const autoplay = await results.json('autoplay', { app });
  // A new context is "suspended" until its audio thread runs; without the
  // policy it stays so until a gesture.
  assert.deepEqual({ ...autoplay, contextAtOnce: undefined }, { contextAtOnce: undefined, contextLater: 'running', play: 'playing' },
    `an AudioContext and <audio> with sound start without a gesture: ${JSON.stringify(autoplay)}`);

  const formats = await results.json('formats', { app, timeout: 60000 });
  for (const entry of formats) {
    t.diagnostic(`${entry.file} (${entry.type}): canPlayType "${entry.canPlayType}", ${entry.result}, ${entry.duration} s`);
    assert.notEqual(entry.canPlayType, '', `${entry.file}: ${JSON.stringify(entry)}`);
    assert.equal(entry.result, 'ended', `${entry.file} plays to its end: ${JSON.stringify(entry)}`);
    assert.ok(Math.abs(entry.duration - 1) < 0.05, `${entry.file}: ${JSON.stringify(entry)}`);
  }

  for (const [name, seconds] of [['default-1s', 1], ['default-3s-slices', 3], ['mp4-2s', 2], ['mp4-1s-slices', 1]]) {
    const found = await results.json(name, { app });
    assert.equal(found.mimeType, 'audio/mp4', name);
    const decoded = assertGoodRecording(results, name, found, seconds);
    t.diagnostic(`${name}: ${decoded.toFixed(3)} s decoded, pieces at ${found.chunkTimes.map((s) => s.toFixed(2))} s`);
    if (name.includes('slices')) {
      // The capture hands out its audio about once a second: a piece comes
      // as each second is in, and the last at stop.
      const during = found.chunkTimes.filter((at) => at < found.recordedSeconds).length;
      assert.ok(during >= seconds - 1, `${name}: pieces as it records: ${found.chunkTimes}`);
      assert.ok(found.chunkSizes.length >= 2, `${name}: ${found.chunkSizes}`);
    } else assert.equal(found.chunkSizes.length, 1, `${name}: one piece at stop: ${found.chunkSizes}`);
  }

  const asked = await results.json('asked-rate', { app });
  assert.equal(asked.settings.sampleRate, 44100, `the page keeps the rate it asked for: ${JSON.stringify(asked)}`);
  assertGoodRecording(results, 'asked-rate', asked, 1);
  assert.equal(sampleRateOf(results.file('asked-rate.take')), 44100);

  // The platform's defects, seen through its own recorder: it writes its
  // header twice and repeats a fragment (and often drops the end). When
  // this fails, the recorder layer (pagescripts/recorder/) may read
  // WebKit's output as it is.
  const own = await results.json('webkit-own', { app });
  const ownFile = results.file('webkit-own.take');
  const ownDecoded = own.size > 0 ? decode(ownFile).seconds : 0;
  const ownLayout = own.size > 0 ? mp4Layout(ownFile) : { boxes: [], sequences: [] };
  const repeats = ownLayout.boxes.filter((b) => b === 'ftyp').length - 1 + ownLayout.sequences.length - new Set(ownLayout.sequences).size;
  t.diagnostic(`WebKit's own recorder: ${own.size} bytes, ${ownDecoded.toFixed(3)} s of 2 s, boxes ${ownLayout.boxes}`);
  assert.ok(repeats > 0 || ownDecoded < 1.97, `WebKit's own recorder now writes a clean take (${ownDecoded} s): the layer may go`);
  await results.json('done', { app });
});

// A music take: the voice processing off, as an audio workspace asks.
const MUSIC = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
const SOURCE_DB = 20 * Math.log10(TONE_LEVEL);

test('takes of a steady tone keep every sample, in every format, on an idle and a busy page', T, async (t) => {
  const world = await World.open(t, { name: 'tone-takes' });
  const pulse = await startPulse(world);
  const folder = new AppFolder(world);
  const TYPES = ['audio/mp4', 'audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/ogg',
    'audio/webm;codecs=vorbis', 'audio/wav', 'audio/mp4;codecs=opus'];
  const takes = [];
  for (const mimeType of ['audio/mp4', 'audio/webm;codecs=opus', 'audio/ogg;codecs=opus']) {
    for (const busy of [false, true]) {
      takes.push({ name: `${mimeType.split(/[/;]/)[1]}-${busy ? 'busy' : 'idle'}`, kind: 'record', seconds: 3,
        options: { mimeType }, constraints: MUSIC, busy, playback: !busy, timeslice: busy ? 500 : 0 });
    }
  }
  // Paused a second in, for a second: the pause is left out, cut once.
  const paused = { name: 'mp4-paused', kind: 'record', seconds: 2, pause: [1, 1], options: { mimeType: 'audio/mp4' }, constraints: MUSIC };
  // requestData() without a timeslice: what it holds so far, then the rest.
  const requested = { name: 'mp4-requested', kind: 'record', seconds: 2.5, requestDataAt: 1.5, options: { mimeType: 'audio/mp4' }, constraints: MUSIC };
  const plan = [{ name: 'types', kind: 'types', list: TYPES }, ...takes, paused, requested];
  const results = installAudioProbe(folder, plan);
  const reference = listenToTone(world, pulse);
  const app = folder.launch([], { env: pulse });

  assert.deepEqual(await results.json('types', { app }), {
    'audio/mp4': true, 'audio/webm;codecs=opus': true, 'audio/webm': true, 'audio/ogg;codecs=opus': true,
    'audio/ogg': true, 'audio/webm;codecs=vorbis': false, 'audio/wav': false, 'audio/mp4;codecs=opus': false,
  });
  for (const take of takes) {
    const found = await results.json(take.name, { app, timeout: 60000 });
    const what = `${take.name}: ${JSON.stringify({ ...found, capabilities: undefined })}`;
    assert.equal(found.mimeType, take.options.mimeType, what);
    assertGoodRecording(results, take.name, found, take.seconds);
    const { samples } = decodeSamples(results.file(`${take.name}.take`));
    const tone = toneContinuity(samples);
    const source = reference.jumpsBetween(found.startedWall, found.stoppedWall);
    t.diagnostic(`${take.name}: ${JSON.stringify({ ...tone, positions: undefined })}, the source's own jumps ${source}, ` +
      `stop event after ${found.stopSeconds.toFixed(2)} s`);
    assert.ok(tone.jumps <= source, `${take.name}: every sample once, in order (the source jumped ${source} times): ${JSON.stringify(tone)}`);
    assert.equal(tone.silences, 0, `${take.name}: no silent stretch: ${JSON.stringify(tone)}`);
    assert.ok(tone.firstSound <= 0.1, `${take.name}: the tone from the start: ${JSON.stringify(tone)}`);
    assert.ok(Math.abs(tone.levelDb - SOURCE_DB) <= 1, `${take.name}: the tone's level unchanged: ${JSON.stringify(tone)}`);
    assert.ok(found.stopSeconds < 2, `${take.name}: the take arrives soon after stop(): ${what}`);
    if (take.playback) {
      assert.equal(found.playback.result, 'ended', `${take.name} plays back in the window: ${what}`);
      assert.ok(Math.abs(found.playback.duration - found.recordedSeconds) <= 0.1, `${take.name}: its duration is known: ${what}`);
    }
  }
  const pausedTake = await results.json(paused.name, { app });
  assert.equal(pausedTake.stateWhilePaused, 'paused');
  assertGoodRecording(results, paused.name, pausedTake, paused.seconds);
  const cut = toneContinuity(decodeSamples(results.file(`${paused.name}.take`)).samples);
  const pausedSource = reference.jumpsBetween(pausedTake.startedWall, pausedTake.stoppedWall);
  t.diagnostic(`${paused.name}: ${JSON.stringify({ ...cut, positions: undefined })}, the source's own jumps ${pausedSource}`);
  // The cut joins two AAC frames that never met: the decoder blends them
  // over one frame (21 ms), and nothing else moves.
  const nearCut = cut.positions.filter((at) => Math.abs(at - 1) <= 0.06);
  assert.ok(cut.jumps - nearCut.length <= pausedSource && cut.silences === 0,
    `${paused.name}: one cut where the pause was: ${JSON.stringify(cut)}`);
  const requestedTake = await results.json(requested.name, { app });
  assert.equal(requestedTake.chunkSizes.length, 2, `${requested.name}: a piece when asked, the rest at stop: ${requestedTake.chunkSizes}`);
  assertGoodRecording(results, requested.name, requestedTake, requested.seconds);
  await results.json('done', { app });
});

test('a stereo microphone records two channels, each the tone unbroken', T, async (t) => {
  const world = await World.open(t, { name: 'stereo-takes' });
  const pulse = await startPulse(world, { channels: 2 });
  const folder = new AppFolder(world);
  const takes = ['audio/mp4', 'audio/ogg'].map((mimeType) => ({
    name: `stereo-${mimeType.split('/')[1]}`, kind: 'record', seconds: 2, options: { mimeType },
    constraints: { ...MUSIC, channelCount: 2 },
  }));
  const results = installAudioProbe(folder, takes);
  const reference = listenToTone(world, pulse, { channels: 2 });
  const app = folder.launch([], { env: pulse });
  for (const take of takes) {
    const found = await results.json(take.name, { app, timeout: 60000 });
    assertGoodRecording(results, take.name, found, take.seconds);
    const { samples } = decodeSamples(results.file(`${take.name}.take`), { channels: 2 });
    for (const channel of [0, 1]) {
      const one = samples.filter((_, i) => i % 2 === channel);
      const tone = toneContinuity(one);
      const source = reference.jumpsBetween(found.startedWall, found.stoppedWall);
      t.diagnostic(`${take.name}, channel ${channel}: ${JSON.stringify({ ...tone, positions: undefined })}, ` +
        `the source's own jumps ${source}; settings ${JSON.stringify(found.settings)}`);
      assert.ok(tone.jumps <= source, `${take.name}, channel ${channel}: ${JSON.stringify(tone)}`);
      assert.ok(Math.abs(tone.levelDb - SOURCE_DB) <= 1, `${take.name}, channel ${channel}: ${JSON.stringify(tone)}`);
    }
    assert.equal(channelsOf(results.file(`${take.name}.take`)), 2, `${take.name} holds two channels`);
  }
  await results.json('done', { app });
});

const gdbus = (world, args) => runToEnd('gdbus', ['call', '--session', ...args], { env: world.env() });

for (const kind of ['gtk', 'fdo']) {
  test(`notifications are granted, shown under the app's ID (${kind} server) and a click reaches the page`, T, async (t) => {
    const world = await World.open(t, { name: `notify-${kind}` });
    const server = await startFakeNotifications(world, kind);
    const folder = new AppFolder(world);
    const title = 'Training finished';
    const body = 'Your voice "Ada" is ready.';
    const results = installAudioProbe(folder, [{ name: 'notify', kind: 'notify', title, body }]);
    const app = folder.launch();

    const found = await results.json('notify', { app });
    assert.deepEqual(found, { permission: 'granted', asked: 'granted', title, body, shown: 'show' });
    const shown = await waitUntil(() => server.calls().find((c) => c.call === 'AddNotification' || c.call === 'Notify'),
      { what: 'the notification to reach the server' });
    if (kind === 'gtk') {
      assert.equal(shown.app, 'app.marovel.Desktop');
      assert.equal(shown.fields.title, title);
      assert.equal(shown.fields.body, body);
      assert.equal(shown.fields['default-action'], 'app.notification-clicked');
      assert.deepEqual(shown.fields.icon, ['themed', ['app.marovel.Desktop', 'app.marovel.Desktop-symbolic']]);
      const click = await gdbus(world, ['--dest', 'app.marovel.Desktop', '--object-path', '/app/marovel/Desktop',
        '--method', 'org.freedesktop.Application.ActivateAction', 'notification-clicked',
        `[<'${shown.fields['default-action-target']}'>]`, '{}']);
      assert.equal(click.code, 0, click.output);
    } else {
      assert.equal(shown.summary, title);
      assert.equal(shown.body, body);
      // The name a person reads (GLib sends the program name, which is
      // Marovel once the window is made); the entry names the app's ID.
      assert.equal(shown.app, 'Marovel');
      // GLib names the icon in the image-path hint, and the app by its entry.
      assert.equal(shown.hints['image-path'], 'app.marovel.Desktop');
      assert.equal(shown.hints['desktop-entry'], 'app.marovel.Desktop');
      assert.ok(shown.actions.includes('default'), JSON.stringify(shown));
      const click = await gdbus(world, ['--dest', 'org.freedesktop.Notifications', '--object-path',
        '/org/freedesktop/Notifications', '--method', 'org.marovel.TestNotifications.Click', String(shown.id)]);
      assert.equal(click.code, 0, click.output);
    }
    assert.deepEqual(await results.json(`click-${title}`, { app }), { clicked: true, title });
    await results.json('done', { app });
  });
}

test('the demo\'s Train a voice view records a take, plays it back and notifies at the end of training', T, async (t) => {
  const world = await World.open(t, { name: 'train-demo' });
  const pulse = await startPulse(world);
  const server = await startFakeNotifications(world, 'gtk');
  const app = new AppFolder(world).launch([], { env: pulse });
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready' && e.path === '/app/train', { what: 'the train view' });
  const events = service.cursor(ready.seq ?? 0);
  const next = (type, result) => events.next((e) => e.type === type && e.result === result, { what: `${type} ${result}`, timeout: 20000 });

  await click(app, ready, 'take-record');
  await next('take', 'recording');
  // The take's length is time passing: there is no marker to wait for.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await click(app, ready, 'take-record');
  const take = await next('take', 'recorded');
  assert.equal(take.mimeType, 'audio/mp4');
  assert.ok(take.size > 1000 && take.seconds >= 1.4, JSON.stringify(take));

  await click(app, ready, 'take-play');
  await next('playback', 'playing');
  const played = await next('playback', 'ended');
  assert.ok(Math.abs(played.seconds - take.seconds) <= 0.1, `played ${played.seconds} s of a ${take.seconds} s take`);

  await click(app, ready, 'training-start');
  const finished = await next('training', 'finished');
  assert.deepEqual({ permission: finished.permission, notified: finished.notified }, { permission: 'granted', notified: true });
  const shown = await waitUntil(() => server.calls().find((c) => c.call === 'AddNotification'), { what: 'the notification' });
  assert.equal(shown.fields.title, 'Training finished');
  const clicked = await gdbus(world, ['--dest', 'app.marovel.Desktop', '--object-path', '/app/marovel/Desktop',
    '--method', 'org.freedesktop.Application.ActivateAction', 'notification-clicked',
    `[<'${shown.fields['default-action-target']}'>]`, '{}']);
  assert.equal(clicked.code, 0, clicked.output);
  await next('training', 'notification-clicked');
});
