// The per-user registration of the movable app folder: bin/marovel-desktop-integration.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder, builtAppFolder } from '../../desktop/Tests/e2e/support/app.mjs';
import { processAlive } from '../../desktop/Tests/e2e/support/procfs.mjs';
import { waitUntil } from '../../desktop/Tests/e2e/support/wait.mjs';
import { waitForPage } from '../../desktop/Tests/e2e/support/window.mjs';
import { World } from '../../desktop/Tests/e2e/support/world.mjs';
import {
  APP_ID, assertWindowIsMarovel, desktopEntry, difference, repoRoot, runIn, snapshot, tool,
  waitForStartedHost, withoutDesktop,
} from './support.mjs';

const T = { timeout: 120000 };

// Polls without yielding to the event loop, for tests with nothing else running.
function waitUntilSync(check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
}
const SCHEME = 'x-scheme-handler/marovel';

function integration(world, folder, command) {
  return tool(path.join(folder, 'bin', 'marovel-desktop-integration'), [command], { env: world.env() });
}

// A copy of the app folder at a path with a space (hard links: nothing in it is altered).
function copyAppTo(world, parent) {
  const target = path.join(world.root, parent);
  fs.mkdirSync(target, { recursive: true });
  tool('cp', ['-al', builtAppFolder(), target]);
  return path.join(target, 'marovel');
}

// A home's entries without the app's own: WebKit's caches and its data folder
// under the app ID (the salts it keys media and storage with), which the
// running app writes, also after its window closed.
function withoutAppData(world, entries) {
  const own = [path.relative(world.home, world.cacheHome), path.relative(world.home, path.join(world.dataHome, APP_ID))];
  return new Map([...entries].filter(([p]) => !own.some((dir) => p === dir || p.startsWith(`${dir}${path.sep}`))));
}

test('registered from a folder with a space, a link opened with generic xdg-open reaches the ' +
  'running app; uninstall leaves the home as it was', T, async (t) => {
  const world = await World.open(t, { name: 'user-space-folder' });
  const folder = copyAppTo(world, 'Marovel apps');
  const marovel = new AppFolder(world, { path: folder });

  // The user's own desktop settings, which must survive untouched.
  const apps = path.join(world.dataHome, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'notes.desktop'),
    '[Desktop Entry]\nType=Application\nName=Notes\nExec=true %f\nMimeType=text/plain;\n');
  const mimeapps = path.join(world.configHome, 'mimeapps.list');
  fs.writeFileSync(mimeapps, '[Default Applications]\ntext/plain=notes.desktop\n\n' +
    '[Added Associations]\ntext/plain=notes.desktop;\n');
  const before = snapshot(world.home);

  const installed = integration(world, folder, 'install');
  assert.equal(installed.stderr, '', 'no warning for a plain home');
  const entryFile = path.join(apps, `${APP_ID}.desktop`);
  const entry = desktopEntry(entryFile);
  const program = entry.Exec.split(' ')[0];
  assert.doesNotMatch(program, /["' \\]/, 'a program generic xdg-open can split off');
  assert.equal(fs.realpathSync(program), fs.realpathSync(path.join(folder, 'bin', 'marovel')));
  tool('desktop-file-validate', [entryFile]);
  const noDesktop = withoutDesktop(world.env());
  assert.equal(tool('xdg-mime', ['query', 'default', SCHEME], { env: noDesktop }).stdout.trim(),
    `${APP_ID}.desktop`);
  assert.match(fs.readFileSync(mimeapps, 'utf8'), /^text\/plain=notes\.desktop$/m);
  const afterInstall = snapshot(world.home);

  const app = marovel.launch();
  const service = await app.waitForService();
  const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
  await assertWindowIsMarovel(assert, app);

  const opened = await runIn(world, 'xdg-open', ['marovel://studio/app/pitch-control'], { env: noDesktop });
  assert.equal(opened.code, 0, opened.output);
  const navigate = await service.waitForEvent((e) => e.type === 'navigate', { after: ready.seq });
  assert.equal(navigate.detail, '/app/pitch-control');
  await waitForPage(app, (p) => p.uri === `${service.url}/app/pitch-control` &&
    p.headings.some((h) => h.level === 1 && h.text === 'Pitch control'), { what: 'the pitch control view' });
  await app.quit();
  assert.deepEqual(difference(withoutAppData(world, afterInstall), withoutAppData(world, snapshot(world.home))),
    { added: [], removed: [] }, 'the running app wrote nothing but its caches and data');

  integration(world, folder, 'uninstall');
  assert.deepEqual(difference(withoutAppData(world, before), withoutAppData(world, snapshot(world.home))),
    { added: [], removed: [] }, 'the home holds what it held before, byte for byte');
  assert.equal(integration(world, folder, 'uninstall').stdout.includes('not registered'), true);
});

test('with a space in the home folder the entry is quoted; gio open starts Marovel through it ' +
  'and reaches it again; install twice, uninstall once', T, async (t) => {
  // Only the home has the space: WebKit's sandbox cannot take a runtime
  // folder (where the accessibility bus lives) with a space in its path.
  const world = await World.open(t, { name: 'user-home-with-space', home: 'home with space' });
  const folder = builtAppFolder();
  const before = snapshot(world.home);

  integration(world, folder, 'install');
  const again = integration(world, folder, 'install');
  assert.match(again.stderr, /generic xdg-open cannot start/, 'the user learns what works');
  const entryFile = path.join(world.dataHome, 'applications', `${APP_ID}.desktop`);
  tool('desktop-file-validate', [entryFile]);
  assert.match(desktopEntry(entryFile).Exec, /^".*\/home with space\/\.local\/share\/marovel-desktop-integration\/bin\/marovel" %U$/);

  const opened = await runIn(world, 'gio', ['open', 'marovel://studio/app/song-generator'],
    { env: withoutDesktop(world.env()) });
  assert.equal(opened.code, 0, opened.output);
  const host = await waitForStartedHost(world);
  const first = await host.service.waitForEvent((e) => e.type === 'page', { what: 'the first page' });
  assert.equal(first.path, '/app/song-generator');
  const ready = await host.service.waitForEvent((e) => e.type === 'ready');
  const second = await runIn(world, 'gio', ['open', 'marovel://studio/app/stem-splitter'],
    { env: withoutDesktop(world.env()) });
  assert.equal(second.code, 0, second.output);
  const navigate = await host.service.waitForEvent((e) => e.type === 'navigate', { after: ready.seq });
  assert.equal(navigate.detail, '/app/stem-splitter');
  process.kill(host.pid, 'SIGTERM');
  await waitUntil(() => !processAlive(host.pid), { timeout: 10000, what: 'Marovel to quit' });

  integration(world, folder, 'uninstall');
  assert.deepEqual(difference(withoutAppData(world, before), withoutAppData(world, snapshot(world.home))),
    { added: [], removed: [] });
});

// A stand-in app folder: the registration command beside a bin/marovel that
// records what it was started with, so GIO's own launch of the written entry
// is checked without a display.
function recordingAppFolder(root) {
  const folder = path.join(root, 'app');
  fs.mkdirSync(path.join(folder, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(folder, 'share', 'applications'), { recursive: true });
  fs.copyFileSync(path.join(repoRoot, 'packaging', 'marovel-desktop-integration'),
    path.join(folder, 'bin', 'marovel-desktop-integration'));
  fs.chmodSync(path.join(folder, 'bin', 'marovel-desktop-integration'), 0o755);
  fs.writeFileSync(path.join(folder, 'bin', 'marovel'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > ${JSON.stringify(path.join(root, 'started'))}\n`, { mode: 0o755 });
  fs.copyFileSync(path.join(repoRoot, 'packaging', `${APP_ID}.desktop`),
    path.join(folder, 'share', 'applications', `${APP_ID}.desktop`));
  return folder;
}

test('every home install accepts gets an entry GIO starts Marovel from; a home no entry can ' +
  'name is refused before anything is written', T, () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-homes-'));
  try {
    const folder = recordingAppFolder(root);
    const command = path.join(folder, 'bin', 'marovel-desktop-integration');
    // The home is made from a printf format, so that it can hold bytes that
    // are not UTF-8; the shell reports the exit status and what the home holds.
    const register = (format) => tool('bash', ['-c', `
      home="$1/home-$(printf "$2")"; mkdir "$home"
      env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$3" install; echo "status=$?"
      echo "left=$(find "$home" -mindepth 1 | wc -l)"; rm -rf "$home"`, 'bash', root, format, command],
    { env: withoutDesktop(process.env), expect: 0 });

    const accepted = [
      ['plain', 'plain'],
      ['a space', 'with space'],
      ['quotes, dollar, backtick, backslash', 'q\'"$x`y`\\\\z'],
      ['non-ASCII UTF-8', 'caf\\303\\251'],
    ];
    for (const [name, format] of accepted) {
      const home = path.join(root, `home-${tool('printf', [format]).stdout}`);
      fs.mkdirSync(home);
      try {
        const env = { ...withoutDesktop(process.env), HOME: home };
        delete env.XDG_DATA_HOME;
        delete env.XDG_CONFIG_HOME;
        const installed = tool(command, ['install'], { env });
        assert.doesNotMatch(installed.stderr, /cannot register/, name);
        const entryFile = path.join(home, '.local', 'share', 'applications', `${APP_ID}.desktop`);
        tool('desktop-file-validate', [entryFile]);
        fs.rmSync(path.join(root, 'started'), { force: true });
        tool('gio', ['launch', entryFile, 'marovel://studio/app/train'], { env });
        waitUntilSync(() => fs.existsSync(path.join(root, 'started')), `${name}: GIO starting the entry's program`);
        assert.equal(fs.readFileSync(path.join(root, 'started'), 'utf8'), 'marovel://studio/app/train\n', name);
      } finally {
        fs.rmSync(home, { recursive: true, force: true });
      }
    }

    const refused = [
      ['a percent sign', 'fifty%%off', /has a "%" in its path/],
      ['a byte that is not UTF-8', 'caf\\351', /is not valid UTF-8/],
      ['a tab', 'tab\\there', /control character/],
    ];
    for (const [name, format, reason] of refused) {
      const { stdout, stderr } = register(format);
      assert.match(stdout, /^status=1$/m, `${name}: refused`);
      assert.match(stderr, /cannot register Marovel/, name);
      assert.match(stderr, reason, name);
      assert.match(stdout, /^left=0$/m, `${name}: nothing written to the home`);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
