// Sound in a world: a private PulseAudio (a null sink and a 440 Hz source,
// so that a recording has content), the audio probe service installed in
// an app folder's copy, test files made with GStreamer, and the decoding of
// what the page recorded.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { supportDir } from './repo.mjs';
import { waitUntil } from './wait.mjs';
import { settle } from './world.mjs';

// Starts PulseAudio for `world` with a microphone that plays a steady
// 440 Hz tone in real time: GStreamer plays the tone into a null sink
// whose monitor, remapped as a source, is the default microphone.
// (PulseAudio's own sine source hands pulsesrc only a fraction of real
// time; a pipe source hands it bursts.) `channels` is the microphone's. Resolves to the environment that
// points a program at it; it all ends when the world closes.
export async function startPulse(world, { channels = 1 } = {}) {
  const dir = path.join(world.root, 'pulse');
  fs.mkdirSync(dir, { recursive: true });
  world.handOver(dir);
  const socket = path.join(dir, 'native');
  const env = { ...world.env(), HOME: world.home, XDG_RUNTIME_DIR: world.runtimeDir };
  const daemon = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--system=false', '--log-target=stderr',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '-L', 'module-null-sink sink_name=speakers',
    '-L', `module-null-sink sink_name=feed rate=48000 channels=${channels}`,
    '-L', 'module-remap-source source_name=tone master=feed.monitor',
  ], { env, stdio: ['ignore', 'ignore', 'pipe'], ...world.spawnOptions });
  let log = '';
  daemon.stderr.on('data', (chunk) => { log = (log + chunk).slice(-8000); });
  // Every client asks for the same latency: the monitor then never has to
  // change its own, which jumps the tone for every client.
  const pulse = { PULSE_SERVER: `unix:${socket}`, PULSE_LATENCY_MSEC: '60' };
  const feed = { child: null };
  world.onClose(() => {
    feed.child?.kill('SIGTERM');
    daemon.kill('SIGTERM');
    return settle(() => [feed.child, daemon].filter((c) => c && c.exitCode === null && c.signalCode === null).map((c) => c.pid));
  });
  const pactl = (...args) => spawnSync('pactl', args, { env: { ...env, ...pulse }, timeout: 5000 });
  await waitUntil(() => {
    if (daemon.exitCode !== null) throw new Error(`pulseaudio exited: ${log}`);
    return pactl('info').status === 0;
  }, { timeout: 15000, what: `PulseAudio to answer (${log})` });
  pactl('set-default-source', 'tone');
  pactl('set-default-sink', 'speakers');
  feed.child = spawn('gst-launch-1.0', ['-q', 'audiotestsrc', 'is-live=true', `freq=${TONE_HZ}`, `volume=${TONE_LEVEL}`, '!',
    `audio/x-raw,format=S16LE,rate=48000,channels=${channels}`, '!', 'pulsesink', 'device=feed'],
  { env: { ...env, ...pulse }, stdio: 'ignore', ...world.spawnOptions });
  // The tone is in the microphone once the feed plays.
  await waitUntil(() => /RUNNING/.test(pactl('list', 'short', 'sinks').stdout?.toString() ?? ''),
    { timeout: 15000, what: 'the tone to play into the microphone' });
  // In a PulseAudio daemon's first seconds, GStreamer's pulsesrc (WebKit's
  // capture) loses or repeats a run of samples once, about two seconds in,
  // where a plain client hears the tone whole: the app comes once it has
  // settled, as it would on a desktop whose sound server runs already.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  return pulse;
}

// Listens to the microphone of `pulse` (startPulse's environment) from now
// on, as a plain PulseAudio client: the reference a take is held to, since
// PulseAudio's monitor may jump the tone for every client at once.
// `jumpsBetween(fromMs, toMs)` counts the tone's phase jumps between two
// Date.now() times.
export function listenToTone(world, pulse, { channels = 1 } = {}) {
  const file = path.join(world.root, 'pulse', `reference-${Date.now()}.raw`);
  const out = fs.openSync(file, 'w');
  const child = spawn('parec', ['-d', 'tone', '--format=s16le', '--rate=48000', `--channels=${channels}`, '--raw'],
    { env: { ...world.env(), HOME: world.home, XDG_RUNTIME_DIR: world.runtimeDir, ...pulse }, stdio: ['ignore', out, 'ignore'] });
  const startedAt = Date.now();
  fs.closeSync(out);
  world.onClose(() => {
    child.kill('SIGTERM');
    return settle(() => (child.exitCode === null && child.signalCode === null ? [child.pid] : []));
  });
  return {
    jumpsBetween(fromMs, toMs) {
      const bytes = fs.readFileSync(file);
      const all = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
      const samples = all.filter((_, i) => i % channels === 0);
      const heard = toneContinuity(samples);
      const from = (fromMs - startedAt) / 1000 - 0.2;
      const to = (toMs - startedAt) / 1000 + 0.2;
      return heard.positions.filter((at) => at >= from && at <= to).length;
    },
  };
}

// The microphone's tone: its frequency and its peak (full scale is 1).
export const TONE_LEVEL = 0.5;
export const TONE_HZ = 440;

// Puts the audio probe service in place of the workspace's service in
// `folder` (an AppFolder); the page runs `plan` and its findings land in
// the returned folder.
export function installAudioProbe(folder, plan, mediaFiles = {}) {
  const { results, service } = audioProbe(folder.world, plan, mediaFiles);
  folder.replaceFile('lib/marovel/runtime/server/index.mjs', service);
  return results;
}

// The audio probe service's script for `world` (its text), and where its
// findings land; run by hand, it serves the page a browser opens.
export function audioProbe(world, plan, mediaFiles = {}) {
  const results = path.join(world.root, 'audio-results');
  const files = path.join(world.root, 'audio-files');
  fs.mkdirSync(results, { recursive: true });
  fs.mkdirSync(files, { recursive: true });
  fs.writeFileSync(path.join(results, 'plan.json'), JSON.stringify(plan));
  for (const name of ['page.html', 'page.js']) fs.copyFileSync(path.join(supportDir, 'audio', name), path.join(files, name));
  for (const [name, file] of Object.entries(mediaFiles)) fs.copyFileSync(file, path.join(files, name));
  const service = fs.readFileSync(path.join(supportDir, 'audio', 'service.mjs'), 'utf8')
    .replace('@RESULTS@', results).replace('@FILES@', files);
  return { results: new ProbeResults(results), service };
}

export class ProbeResults {
  constructor(dir) {
    this.dir = dir;
  }

  file(name) {
    return path.join(this.dir, name);
  }

  // The finding `name` once the page sent it.
  async json(name, { timeout = 30000, app } = {}) {
    const file = this.file(`${name}.json`);
    await waitUntil(() => {
      app?.abortIfEnded();
      return fs.existsSync(file);
    }, { timeout, what: `the page's finding "${name}"` });
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  }
}

// Makes a one-second 440 Hz file of each format with GStreamer; resolves
// to {name: path}.
export function makeTestFiles(dir) {
  const tone = 'audiotestsrc num-buffers=47 samplesperbuffer=1024 freq=440 ! audio/x-raw,rate=48000,channels=1 ! audioconvert';
  const recipes = {
    'tone.wav': 'wavenc',
    'tone.flac': 'flacenc',
    'tone.mp3': 'lamemp3enc',
    'tone.m4a': 'voaacenc ! mp4mux',
    'tone.opus': 'opusenc ! oggmux',
    'tone.webm': 'opusenc ! webmmux',
    'tone.ogg': 'vorbisenc ! oggmux',
  };
  fs.mkdirSync(dir, { recursive: true });
  const made = {};
  for (const [name, encoder] of Object.entries(recipes)) {
    const file = path.join(dir, name);
    const run = spawnSync('gst-launch-1.0', ['-q', ...`${tone} ! ${encoder} ! filesink location=${file}`.split(' ')],
      { encoding: 'utf8', timeout: 20000 });
    if (run.status !== 0) throw new Error(`could not make ${name}: ${run.stderr}${run.stdout}`);
    made[name] = file;
  }
  return made;
}

// Decodes `file` to its end with GStreamer: {seconds, rate, errors}, where
// errors is what the decoder said went wrong (empty when nothing did).
export function decode(file) {
  const { samples, errors } = decodeSamples(file);
  return { seconds: samples.length / 48000, errors };
}

// Decodes `file` with GStreamer into 48 kHz mono samples (Int16Array);
// with `channels`, into that many interleaved channels.
export function decodeSamples(file, { channels = 1 } = {}) {
  const raw = `${file}.raw`;
  const run = spawnSync('gst-launch-1.0', ['-q', 'filesrc', `location=${file}`, '!', 'decodebin', '!', 'audioconvert',
    '!', 'audioresample', '!', `audio/x-raw,format=S16LE,channels=${channels},rate=48000`, '!', 'filesink', `location=${raw}`],
  { encoding: 'utf8', timeout: 60000 });
  const errors = run.status === 0 ? (run.stderr + run.stdout).split('\n').filter((l) => /error|warn|critical/i.test(l))
    : [`gst-launch-1.0 exited ${run.status}: ${run.stderr}${run.stdout}`];
  const bytes = fs.existsSync(raw) ? fs.readFileSync(raw) : Buffer.alloc(0);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
  return { samples, errors };
}

// Reads a take of the steady tone period by period: from its first sound
// (the first period at 90 % of the take's level) to its last, every rising
// zero crossing must follow the last by one period (109.09 samples at
// 48 kHz); a lost or repeated run of samples moves the phase and shows as
// an interval more than a sample off. A silent stretch is a period below a
// tenth of the level. Returns {seconds, firstSound, levelDb, jumps,
// silences, at, positions} (where the first jumps are, and all, in seconds).
export function toneContinuity(samples, rate = 48000) {
  const period = rate / TONE_HZ;
  const window = Math.round(period);
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  const peaks = [];
  for (let i = 0; i + window <= samples.length; i += window) {
    let p = 0;
    for (let j = i; j < i + window; j++) p = Math.max(p, Math.abs(samples[j]));
    peaks.push(p);
  }
  const first = peaks.findIndex((p) => p >= peak * 0.9);
  let last = peaks.length - 1;
  while (last > first && peaks[last] < peak * 0.9) last--;
  let silences = 0;
  for (let w = first; w >= 0 && w <= last; w++) if (peaks[w] < peak / 10 && !(peaks[w - 1] < peak / 10)) silences++;
  let jumps = 0;
  const at = [];
  const positions = [];
  let previous = -1;
  const from = Math.max(1, (first + 1) * window);
  for (let i = from; i < (last + 1) * window; i++) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const x = i - 1 + -samples[i - 1] / (samples[i] - samples[i - 1]);
      if (previous >= 0 && Math.abs(x - previous - period) > 1) {
        jumps++;
        positions.push(x / rate);
        if (at.length < 10) at.push(Number((x / rate).toFixed(3)));
      }
      previous = x;
    }
  }
  return {
    seconds: samples.length / rate, firstSound: first < 0 ? null : (first * window) / rate,
    levelDb: peak ? 20 * Math.log10(peak / 32768) : -Infinity, jumps, silences, at, positions,
  };
}

// The sample rate of the first audio stream, as GStreamer's discoverer reads it.
export function sampleRateOf(file) {
  const run = spawnSync('gst-discoverer-1.0', ['-v', file], { encoding: 'utf8', timeout: 20000 });
  return Number(/Sample rate: (\d+)/.exec(run.stdout)?.[1] ?? NaN);
}

// The channels of the first audio stream, as GStreamer's discoverer reads them.
export function channelsOf(file) {
  const run = spawnSync('gst-discoverer-1.0', ['-v', file], { encoding: 'utf8', timeout: 20000 });
  return Number(/Channels: (\d+)/.exec(run.stdout)?.[1] ?? NaN);
}

// The top-level boxes of an MP4 file, and the sequence numbers of its
// movie fragments, in file order.
export function mp4Layout(file) {
  const data = fs.readFileSync(file);
  const boxes = [];
  const sequences = [];
  for (let at = 0; at + 8 <= data.length;) {
    const size = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    if (size < 8 || at + size > data.length) {
      boxes.push(`broken box at ${at}`);
      break;
    }
    boxes.push(type);
    // moof > mfhd: size, type, version and flags, then the sequence number.
    if (type === 'moof' && data.toString('latin1', at + 12, at + 16) === 'mfhd') sequences.push(data.readUInt32BE(at + 20));
    at += size;
  }
  return { boxes, sequences };
}
