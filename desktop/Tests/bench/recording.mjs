// Takes in the real host, run after run: every length from 1 to 10 s, once
// without and once with a timeslice (20 recordings in a row, in one launch,
// against a private PulseAudio's real-time 440 Hz tone), each decoded with
// GStreamer and read period by period. Prints each decoded length beside
// the time the page recorded, its phase jumps and silent stretches, and the
// totals. Not a test: run it by hand after scripts/build, on a machine with
// Xvfb:
//   node desktop/Tests/bench/recording.mjs [--rounds 1] [--type audio/webm] [--busy] [--seconds 60] [--many 100]
import { AppFolder } from '../e2e/support/app.mjs';
import { decodeSamples, installAudioProbe, mp4Layout, startPulse, toneContinuity } from '../e2e/support/audio.mjs';
import { memoryOf, mib, webProcessesOf } from '../e2e/support/procfs.mjs';
import { World } from '../e2e/support/world.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const rounds = Number(option('--rounds', 1));
// --type audio/webm (or audio/ogg) records that type; --busy works the
// page's thread 150 ms of every 250 ms; --seconds 60 makes every take 60 s.
const mimeType = option('--type', 'audio/mp4');
const busy = process.argv.includes('--busy');
const fixed = Number(option('--seconds', 0));
// --many 100 records one take with that many recorders at once on one
// stream (30 s, or --seconds), and prints the web process's peak memory
// and how long after stop() the last take came.
const many = Number(option('--many', 0));
const MUSIC = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };

const world = new World('recording-bench');
try {
  await world.start();
  const pulse = await startPulse(world);
  const plan = [];
  if (many) plan.push({ name: `many-${many}`, kind: 'record', seconds: fixed || 30, count: many, options: { mimeType }, constraints: MUSIC });
  else for (let round = 1; round <= rounds; round++) {
    for (let seconds = 1; seconds <= 10; seconds++) {
      for (const timeslice of [0, 1000]) {
        plan.push({ name: `r${round}-${seconds}-${fixed || seconds}s-${timeslice ? 'slices' : 'whole'}`, kind: 'record', seconds: fixed || seconds,
          timeslice, busy, options: { mimeType }, constraints: MUSIC });
      }
    }
  }
  const folder = new AppFolder(world);
  const results = installAudioProbe(folder, plan);
  const app = folder.launch([], { env: pulse });
  const rows = [];
  let peak = 0;
  const watch = setInterval(() => {
    for (const { pid } of webProcessesOf(app.pid)) {
      try {
        peak = Math.max(peak, memoryOf(pid).rss);
      } catch {
        // gone meanwhile
      }
    }
  }, 250);
  for (const step of plan) {
    const found = await results.json(step.name, { app, timeout: (step.seconds + 60) * 1000 });
    const file = results.file(`${step.name}.take`);
    const { samples, errors } = found.size > 0 ? decodeSamples(file) : { samples: new Int16Array(0), errors: ['empty'] };
    const decoded = { seconds: samples.length / 48000, errors };
    const tone = toneContinuity(samples);
    const { boxes } = found.size > 0 && mimeType === 'audio/mp4' ? mp4Layout(file) : { boxes: ['ftyp'] };
    const row = {
      step: step.name, asked: step.seconds, page: found.recordedSeconds, decoded: decoded.seconds,
      // Off the time the page recorded (a busy page oversleeps its timer).
      off: decoded.seconds - found.recordedSeconds, chunks: found.chunkSizes?.length ?? 0,
      ftyp: boxes.filter((b) => b === 'ftyp').length, jumps: tone.jumps, silences: tone.silences, errors: [...(found.errors ?? []), ...decoded.errors, found.failed ?? []].flat(),
    };
    rows.push(row);
    console.log(`${row.step.padEnd(18)} page ${row.page.toFixed(3)} s  decoded ${row.decoded.toFixed(3)} s  ` +
      `off ${row.off >= 0 ? '+' : ''}${row.off.toFixed(3)} s  chunks ${row.chunks}  jumps ${row.jumps}  silences ${row.silences}` +
      (row.errors.length ? `  errors ${JSON.stringify(row.errors)}` : ''));
  }
  clearInterval(watch);
  if (many) {
    const found = await results.json(plan[0].name, { app });
    console.log(`${many} recorders at once (${mimeType}): web process at most ${mib(peak)} resident; the last take ` +
      `${found.stopSeconds.toFixed(2)} s after stop(); errors ${JSON.stringify(found.errors)}`);
  }
  const offs = rows.map((r) => r.off);
  const within = rows.filter((r) => Math.abs(r.off) <= 0.1 && r.errors.length === 0 && r.ftyp === 1).length;
  const jumps = rows.reduce((sum, r) => sum + r.jumps, 0);
  const silences = rows.reduce((sum, r) => sum + r.silences, 0);
  console.log(`\n${mimeType}${busy ? ', busy page' : ''}: ${rows.length} recordings: ${within} decode with no error to within 0.1 s; ` +
    `${jumps} phase jumps, ${silences} silent stretches in all; ` +
    `off from ${Math.min(...offs).toFixed(3)} to ${Math.max(...offs).toFixed(3)} s`);
  await app.quit();
} finally {
  await world.close();
}
