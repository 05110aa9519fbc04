// The probe runtime: installed by the e2e harness as runtime/bin/node in a
// copy of the app folder, behind a "#!<real node>" line. The host starts it
// exactly as it would start Node.js: `runtime/bin/node <server script>`.
//
// It records what it was given (argv, cwd, environment, pids) and later
// signals, then plays the steps of runtime/bin/probe-scenario.json:
//
//   {"record": "/abs/file.jsonl",          where the records go (JSON lines)
//    "watchParent": true,                  exit when MAROVEL_DESKTOP_PARENT_PID is gone
//    "steps": [
//      {"print": "text"}                   write to standard output
//      {"stderr": "text"}                  write to standard error
//      {"bytes": "ff fe 41"}               raw bytes (hex) to standard output
//      {"flood": 1048576, "text": "x"}     that many bytes, in 64 KiB writes
//      {"sleep": 200}                      pause that many milliseconds
//      {"serve": true}                     run the real server script in this process
//      {"ignoreSigterm": true}             from now on SIGTERM is recorded, nothing more
//      {"exit": 3}                         end with that status
//      {"hang": true}                      stay alive doing nothing
//    ]}
//
// Without steps it serves, like the real runtime would.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const self = process.argv[1];
const scenarioFile = path.join(path.dirname(self), 'probe-scenario.json');
const scenario = JSON.parse(fs.readFileSync(scenarioFile, 'utf8'));
const steps = scenario.steps ?? [{ serve: true }];

function record(entry) {
  fs.appendFileSync(scenario.record, `${JSON.stringify({ ...entry, at: Date.now() })}\n`);
}

record({
  event: 'start',
  argv: [self, ...process.argv.slice(2)],
  cwd: process.cwd(),
  env: { ...process.env },
  pid: process.pid,
  ppid: process.ppid,
});

let ignoreSigterm = false;
function onSignal(signal) {
  record({ event: 'signal', signal });
  if (!ignoreSigterm || signal !== 'SIGTERM') {
    // The real server, once loaded, stops itself on these signals; before
    // that the probe stops here.
    if (!served) process.exit(0);
  }
}
let served = false;
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => onSignal(signal));

// A probe must not outlive the test that started it, whatever its scenario.
const parentPid = Number(process.env.MAROVEL_DESKTOP_PARENT_PID);
if (scenario.watchParent !== false && Number.isInteger(parentPid) && parentPid > 0) {
  setInterval(() => {
    try {
      process.kill(parentPid, 0);
    } catch (error) {
      if (error.code !== 'EPERM') {
        record({ event: 'parent-gone' });
        process.exit(0);
      }
    }
  }, 200).unref();
}

function write(stream, data) {
  return new Promise((resolve) => {
    if (stream.write(data)) resolve();
    else stream.once('drain', resolve);
  });
}

for (const step of steps) {
  if ('print' in step) await write(process.stdout, step.print);
  else if ('stderr' in step) await write(process.stderr, step.stderr);
  else if ('bytes' in step) await write(process.stdout, Buffer.from(step.bytes.replace(/\s+/g, ''), 'hex'));
  else if ('flood' in step) {
    const chunk = Buffer.alloc(64 * 1024, step.text ?? 'x');
    for (let left = step.flood; left > 0; left -= chunk.length) {
      await write(process.stdout, left >= chunk.length ? chunk : chunk.subarray(0, left));
    }
  } else if ('sleep' in step) await new Promise((resolve) => setTimeout(resolve, step.sleep));
  else if ('serve' in step) {
    served = true;
    await import(pathToFileURL(process.argv[2]).href);
    if (ignoreSigterm) {
      process.removeAllListeners('SIGTERM');
      process.on('SIGTERM', () => onSignal('SIGTERM'));
    }
  } else if ('ignoreSigterm' in step) {
    ignoreSigterm = true;
    if (served) {
      process.removeAllListeners('SIGTERM');
      process.on('SIGTERM', () => onSignal('SIGTERM'));
    }
  } else if ('exit' in step) {
    record({ event: 'exit', code: step.exit });
    process.exit(step.exit);
  } else if ('hang' in step) setInterval(() => {}, 60 * 60 * 1000);
  else throw new Error(`unknown probe step ${JSON.stringify(step)}`);
}
