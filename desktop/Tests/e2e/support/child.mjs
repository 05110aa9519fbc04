// Child processes the tests start: their output and their end.
import { spawn } from 'node:child_process';

// Collects a child's standard output and error (bounded, interleaved as they
// arrive) and its exit: `exited` resolves to {code, signal}, which `status`
// holds from then on.
export function trackOutput(child, limit = 64 * 1024) {
  const run = { output: '', exited: null, status: null };
  const add = (chunk) => {
    run.output = (run.output + chunk.toString()).slice(-limit);
  };
  child.stdout?.on('data', add);
  child.stderr?.on('data', add);
  run.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      run.status = { code, signal };
      resolve(run.status);
    });
  });
  return run;
}

// Runs a program to its end (killed after `timeout` ms) and resolves to
// {code, signal, output, pid}.
export async function runToEnd(file, args, { env, cwd, timeout = 15000 } = {}) {
  const child = spawn(file, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = trackOutput(child);
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  const status = await run.exited;
  clearTimeout(timer);
  return { ...status, output: run.output, pid: child.pid };
}
