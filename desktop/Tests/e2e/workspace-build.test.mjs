// scripts/build --workspace: a workspace other than the demo becomes the
// app folder's service and web build and opens in the window; one that
// lacks web/index.html is refused before anything is built, and one whose
// package.json names dependencies that are not installed is built with a
// warning.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { runToEnd } from './support/child.mjs';
import { repoRoot, supportDir } from './support/repo.mjs';
import { waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 240000 };
const tiny = path.join(supportDir, 'tiny-workspace');

function build(args, dist) {
  return runToEnd(path.join(repoRoot, 'scripts', 'build'), args, {
    env: { ...process.env, MAROVEL_DIST_DIR: dist }, cwd: repoRoot, timeout: 200000,
  });
}

test('scripts/build --workspace ships another workspace, and refuses one without web/index.html', T, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-e2e-workspace-build-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

  // Without web/index.html: said, and nothing built.
  const broken = path.join(scratch, 'broken');
  fs.cpSync(tiny, broken, { recursive: true });
  fs.rmSync(path.join(broken, 'web', 'index.html'));
  const refused = await build(['--workspace', broken], path.join(scratch, 'refused'));
  assert.notEqual(refused.code, 0, refused.output);
  assert.match(refused.output, /build: the workspace .* is missing:\n\s+web\/index\.html/);
  assert.doesNotMatch(refused.output, /server\/index\.mjs \(/, 'only what is missing is named');
  assert.equal(fs.existsSync(path.join(scratch, 'refused')), false, 'no app folder was made');

  // A whole one: shipped in place of the demo, and opened.
  const dist = path.join(scratch, 'dist');
  const built = await build(['--workspace', tiny], dist);
  assert.equal(built.code, 0, built.output);
  const folder = path.join(dist, 'marovel');
  const runtime = path.join(folder, 'lib', 'marovel', 'runtime');
  assert.deepEqual(fs.readdirSync(path.join(runtime, 'web')), ['index.html']);
  assert.equal(fs.readFileSync(path.join(runtime, 'server', 'index.mjs'), 'utf8'),
    fs.readFileSync(path.join(tiny, 'server', 'index.mjs'), 'utf8'));

  const world = await World.open(t, { name: 'workspace-build' });
  const app = new AppFolder(world, { path: folder }).launch();
  const page = await waitForPage(app, (p) => p.title === 'Tiny workspace' && p.uri.endsWith('/app/train'),
    { what: 'the other workspace', timeout: 30000 });
  assert.match(page.uri, /^http:\/\/127\.0\.0\.1:\d+\/app\/train$/);
  assert.equal((await app.quit()).code, 0);
});

test('scripts/build --workspace warns when package.json names dependencies and node_modules is missing', T, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-e2e-workspace-deps-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const warning = /build: warning: .*server\/package\.json names dependencies \(serve-handler, ws\) but .*server\/node_modules is missing/;
  const cases = [
    { name: 'missing', pkg: { type: 'module', dependencies: { 'serve-handler': '^6', ws: '^8' } }, warns: true },
    { name: 'installed', pkg: { dependencies: { 'serve-handler': '^6', ws: '^8' } }, modules: true, warns: false },
    { name: 'none', pkg: { name: 'w', devDependencies: { eslint: '^9' } }, warns: false },
    { name: 'no-package', warns: false },
  ];
  for (const c of cases) {
    const dir = path.join(scratch, c.name);
    fs.cpSync(tiny, dir, { recursive: true });
    if (c.pkg) fs.writeFileSync(path.join(dir, 'server', 'package.json'), JSON.stringify(c.pkg));
    if (c.modules) fs.mkdirSync(path.join(dir, 'server', 'node_modules', 'ws'), { recursive: true });
    const built = await build(['--workspace', dir], path.join(scratch, `dist-${c.name}`));
    assert.equal(built.code, 0, `${c.name}: ${built.output}`);
    if (c.warns) assert.match(built.output, warning, c.name);
    else assert.doesNotMatch(built.output, /warning/, c.name);
  }
});
