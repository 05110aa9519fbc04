// A copied checkout with its build folder: the folder's CMake cache names
// the old source folder, which CMake refuses; scripts/build says so and
// configures the folder afresh, and the copy builds a working app folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { runToEnd } from './support/child.mjs';
import { repoRoot } from './support/repo.mjs';

const T = { timeout: 280000 };

function withoutBuildDir(env) {
  const { MAROVEL_BUILD_DIR: _ignored, ...rest } = env;
  return rest;
}

test('scripts/build reconfigures a build folder copied from another checkout', T, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-e2e-build-folder-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

  // The checkout's files, and a build folder configured for the original.
  const copy = path.join(scratch, 'copy of marovel');
  const files = spawnSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'],
    { cwd: repoRoot, encoding: 'utf8' });
  assert.equal(files.status, 0, files.stderr);
  for (const file of files.stdout.split('\0').filter(Boolean)) {
    if (!fs.existsSync(path.join(repoRoot, file))) continue;  // deleted, not yet committed
    fs.mkdirSync(path.dirname(path.join(copy, file)), { recursive: true });
    fs.copyFileSync(path.join(repoRoot, file), path.join(copy, file));
    fs.chmodSync(path.join(copy, file), fs.statSync(path.join(repoRoot, file)).mode);
  }
  const original = path.join(scratch, 'original-build');
  const configured = spawnSync('cmake', ['-S', path.join(repoRoot, 'desktop'), '-B', original, '-G', 'Ninja'],
    { encoding: 'utf8' });
  assert.equal(configured.status, 0, configured.stderr);
  const build = path.join(copy, 'build');
  fs.cpSync(original, build, { recursive: true });

  // The fault itself: CMake alone refuses the copied folder.
  const raw = spawnSync('cmake', ['-S', path.join(copy, 'desktop'), '-B', build], { encoding: 'utf8' });
  assert.notEqual(raw.status, 0);
  assert.match(raw.stderr, /does not match the source/);

  const dist = path.join(scratch, 'dist');
  const built = await runToEnd(path.join(copy, 'scripts', 'build'), [], {
    env: { ...withoutBuildDir(process.env), MAROVEL_DIST_DIR: dist }, cwd: copy, timeout: 260000,
  });
  assert.equal(built.code, 0, built.output);
  assert.ok(built.output.includes(`build: ${build} was configured for ${path.join(repoRoot, 'desktop')}; ` +
    `configuring it afresh for ${path.join(copy, 'desktop')}`), built.output);
  const version = spawnSync(path.join(dist, 'marovel', 'bin', 'marovel'), ['--version'], { encoding: 'utf8' });
  assert.equal(version.status, 0, version.stderr);
  assert.match(version.stdout, /^marovel \d+\.\d+\.\d+\n$/);
  const cache = fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8');
  assert.ok(cache.includes(`\nCMAKE_HOME_DIRECTORY:INTERNAL=${path.join(copy, 'desktop')}\n`));
});
