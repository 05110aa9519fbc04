// The recorder's containers, run as the page runs them (the script files
// in a vm context of their own), checked by what GStreamer makes of them:
// WebKit's fragmented MP4 read back with its repeated boxes, and takes
// written as MP4, WebM and Ogg that decode with no error to their length.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const scripts = path.resolve(import.meta.dirname, '../../../Sources/MarovelDesktop/pagescripts/recorder');
const context = vm.createContext({ Uint8Array, DataView, Math, Number, String, Array, Object, Error });
const { Mp4FragmentReader, Mp4Writer, WebmWriter, OggWriter } = vm.runInContext(
  ['bytes.js', 'mp4.js', 'webm.js', 'ogg.js'].map((name) => fs.readFileSync(path.join(scripts, name), 'utf8')).join('\n') +
  '\n({ Mp4FragmentReader, Mp4Writer, WebmWriter, OggWriter })', context);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-containers-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function gst(pipeline) {
  const run = spawnSync('gst-launch-1.0', ['-q', ...pipeline.split(' ')], { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, `${pipeline}: ${run.stderr}${run.stdout}`);
  return run;
}

// Decodes `bytes` with GStreamer: its length in 48 kHz samples, and what went wrong.
function decode(bytes, name) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  const run = spawnSync('gst-launch-1.0', ['-q', 'filesrc', `location=${file}`, '!', 'decodebin', '!', 'audioconvert', '!',
    'audioresample', '!', 'audio/x-raw,format=S16LE,channels=1,rate=48000', '!', 'filesink', `location=${file}.raw`],
  { encoding: 'utf8', timeout: 30000 });
  const errors = run.status === 0 ? (run.stderr + run.stdout).split('\n').filter((l) => /error|critical/i.test(l)) : [`exit ${run.status}: ${run.stderr}`];
  return { samples: fs.existsSync(`${file}.raw`) ? fs.statSync(`${file}.raw`).size / 2 : 0, errors };
}

const concat = (parts) => Buffer.concat(parts.map((part) => Buffer.from(part)));

// Top-level boxes of an MP4 byte run: [{type, start, end}].
function boxes(bytes) {
  const found = [];
  for (let at = 0; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32BE(at);
    found.push({ type: bytes.toString('latin1', at + 4, at + 8), start: at, end: at + size });
    at += size;
  }
  return found;
}

test('WebKit\'s fragments are read frame by frame, once each, whatever the pieces and repeated boxes', () => {
  const file = path.join(dir, 'webkit.mp4');
  // 2 s of AAC in fragments, as WebKit's recorder writes them.
  gst(`audiotestsrc num-buffers=94 samplesperbuffer=1024 freq=440 ! audio/x-raw,rate=48000,channels=1 ! voaacenc ! mp4mux fragment-duration=500 streamable=true ! filesink location=${file}`);
  const clean = fs.readFileSync(file);
  const parts = boxes(clean);
  const piece = (box) => clean.subarray(box.start, box.end);
  // WebKit's defects: a second ftyp, and a moof written once without its mdat.
  const lastMoof = parts.findLastIndex((box) => box.type === 'moof');
  const broken = concat(parts.flatMap((box, i) => [
    ...(box.type === 'ftyp' ? [piece(box)] : []),
    ...(i === lastMoof ? [piece(box)] : []),
    piece(box),
  ]));
  const expected = new Mp4FragmentReader().push(new Uint8Array(clean));
  assert.ok(expected.length >= 90, `frames in the fixture: ${expected.length}`);
  for (const size of [broken.length, 1, 7, 1000]) {
    const reader = new Mp4FragmentReader();
    const frames = [];
    for (let at = 0; at < broken.length; at += size) frames.push(...reader.push(new Uint8Array(broken.subarray(at, at + size))));
    assert.equal(frames.length, expected.length, `pieces of ${size} bytes`);
    frames.forEach((frame, i) => {
      assert.equal(frame.time, i * 1024, `frame ${i} in place (pieces of ${size})`);
      assert.deepEqual(Buffer.from(frame.data), Buffer.from(expected[i].data));
    });
    assert.equal(reader.rate, 48000);
    assert.equal(reader.channels, 1);
    assert.ok(reader.config?.length >= 2, 'the AudioSpecificConfig');
  }
});

test('an MP4 take decodes to its length: whole with an edit list, and in pieces', () => {
  const file = path.join(dir, 'source.mp4');
  gst(`audiotestsrc num-buffers=60 samplesperbuffer=1024 freq=440 ! audio/x-raw,rate=48000,channels=1 ! voaacenc ! mp4mux fragment-duration=500 streamable=true ! filesink location=${file}`);
  const reader = new Mp4FragmentReader();
  const frames = reader.push(new Uint8Array(fs.readFileSync(file)));
  const format = { rate: reader.rate, channels: reader.channels, config: reader.config, bitrate: 128000 };
  // Whole: a priming frame first, skipped, and the end inside the last frame.
  const length = (frames.length - 1) * 1024 - 300;
  const whole = new Mp4Writer(format);
  const body = [whole.fragment(frames.slice(0, 20)), whole.fragment(frames.slice(20))];
  const decoded = decode(concat([whole.header(length, 1024), ...body]), 'whole.mp4');
  assert.deepEqual(decoded.errors, []);
  // GStreamer skips the priming frame; the end it keeps to the frame.
  assert.ok(decoded.samples >= length && decoded.samples < length + 1024, `${decoded.samples} samples of ${length}`);
  // In pieces: the header first, knowing no length.
  const pieces = new Mp4Writer(format);
  const streamed = decode(concat([pieces.header(), ...[0, 25, 50].map((at) => pieces.fragment(frames.slice(at, at + 25)))]), 'pieces.mp4');
  assert.deepEqual(streamed.errors, []);
  assert.equal(streamed.samples, frames.length * 1024);
});

// Opus packets made by GStreamer, read out of its Ogg pages.
function opusPackets(seconds) {
  const file = path.join(dir, 'source.opus');
  gst(`audiotestsrc num-buffers=${seconds * 50} samplesperbuffer=960 freq=440 ! audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! oggmux ! filesink location=${file}`);
  const bytes = fs.readFileSync(file);
  const packets = [];
  let partial = [];
  for (let at = 0; at < bytes.length;) {
    const count = bytes[at + 26];
    const lacing = bytes.subarray(at + 27, at + 27 + count);
    let p = at + 27 + count;
    for (const value of lacing) {
      partial.push(bytes.subarray(p, p + value));
      p += value;
      if (value < 255) {
        packets.push(new Uint8Array(Buffer.concat(partial)));
        partial = [];
      }
    }
    at = p;
  }
  // The two header packets, then the audio.
  return packets.slice(2).map((data) => ({ data, duration: 960 }));
}

test('Opus takes in WebM and Ogg decode with no error to their length', () => {
  const packets = opusPackets(2);
  const format = { rate: 48000, channels: 1, preSkip: 312 };
  const total = packets.length * 960 - 312;
  for (const [Writer, name] of [[WebmWriter, 'take.webm'], [OggWriter, 'take.ogg']]) {
    // Whole, and in pieces of uneven runs.
    for (const runs of [[packets.length], [1, 13, 40, 200]]) {
      const writer = new Writer(format);
      const out = [];
      let at = 0;
      for (const run of runs) {
        out.push(writer.fragment(packets.slice(at, at + run)));
        at += run;
      }
      out.push(writer.end(0));
      const decoded = decode(concat([runs.length === 1 ? writer.header(total) : writer.header(), ...out]), name);
      assert.deepEqual(decoded.errors, [], `${name} in runs ${runs}`);
      assert.ok(Math.abs(decoded.samples - total) <= 960, `${name} in runs ${runs}: ${decoded.samples} of ${total} samples`);
    }
  }
  // Ogg ends exactly where the take does, inside its last packet.
  const writer = new OggWriter(format);
  const length = total - 500;
  const decoded = decode(concat([writer.header(), writer.fragment(packets), writer.end(length)]), 'cut.ogg');
  assert.deepEqual(decoded.errors, []);
  assert.equal(decoded.samples, length);
});
