// Recording lengths in the real host, run after run: every length from 1 to
// 10 s with MediaRecorder's defaults, once without and once with a
// timeslice (20 recordings in a row, in one launch, against a private
// PulseAudio's 440 Hz source), each decoded with GStreamer. Prints each
// decoded length beside the time the page recorded, and the spread. Not a
// test: run it by hand after scripts/build, on a machine with Xvfb:
//   node desktop/Tests/bench/recording.mjs [--rounds 1]
import { AppFolder } from '../e2e/support/app.mjs';
import { decode, installAudioProbe, mp4Layout, startPulse } from '../e2e/support/audio.mjs';
import { World } from '../e2e/support/world.mjs';

const at = process.argv.indexOf('--rounds');
const rounds = at > 0 ? Number(process.argv[at + 1]) : 1;

const world = new World('recording-bench');
try {
  await world.start();
  const pulse = await startPulse(world);
  const plan = [];
  for (let round = 1; round <= rounds; round++) {
    for (let seconds = 1; seconds <= 10; seconds++) {
      for (const timeslice of [0, 1000]) {
        plan.push({ name: `r${round}-${seconds}s-${timeslice ? 'slices' : 'whole'}`, kind: 'record', seconds, timeslice });
      }
    }
  }
  const folder = new AppFolder(world);
  const results = installAudioProbe(folder, plan);
  const app = folder.launch([], { env: pulse });
  const rows = [];
  for (const step of plan) {
    const found = await results.json(step.name, { app, timeout: 60000 });
    const file = results.file(`${step.name}.take`);
    const decoded = found.size > 0 ? decode(file) : { seconds: 0, errors: ['empty'] };
    const { boxes } = found.size > 0 ? mp4Layout(file) : { boxes: [] };
    const row = {
      step: step.name, asked: step.seconds, page: found.recordedSeconds, decoded: decoded.seconds,
      off: decoded.seconds - step.seconds, chunks: found.chunkSizes?.length ?? 0,
      ftyp: boxes.filter((b) => b === 'ftyp').length, errors: [...(found.errors ?? []), ...decoded.errors, found.failed ?? []].flat(),
    };
    rows.push(row);
    console.log(`${row.step.padEnd(18)} page ${row.page.toFixed(3)} s  decoded ${row.decoded.toFixed(3)} s  ` +
      `off ${row.off >= 0 ? '+' : ''}${row.off.toFixed(3)} s  chunks ${row.chunks}  ftyp ${row.ftyp}` +
      (row.errors.length ? `  errors ${JSON.stringify(row.errors)}` : ''));
  }
  const offs = rows.map((r) => r.off);
  const within = rows.filter((r) => Math.abs(r.off) <= 0.1 && r.errors.length === 0 && r.ftyp === 1).length;
  console.log(`\n${rows.length} recordings: ${within} decode with no error to within 0.1 s; ` +
    `off from ${Math.min(...offs).toFixed(3)} to ${Math.max(...offs).toFixed(3)} s`);
  await app.quit();
} finally {
  await world.close();
}
