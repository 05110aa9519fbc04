// The files that make Marovel a desktop application, checked with the tools
// desktops and distributions check them with.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { builtAppFolder } from '../../desktop/Tests/e2e/support/app.mjs';
import { APP_ID, ICON_SIZES, desktopEntry, pngSize, repoRoot, tool } from './support.mjs';

const buildDir = process.env.MAROVEL_BUILD_DIR || path.join(repoRoot, 'build');
const deb = process.env.MAROVEL_DEB;

function filesBelow(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory() && !entry.isSymbolicLink()) walk(full);
      else found.push(path.relative(root, full));
    }
  };
  walk(root);
  return found.sort();
}

test('the desktop entry and the AppStream metadata pass their validators', () => {
  const app = builtAppFolder();
  const entry = path.join(app, 'share', 'applications', `${APP_ID}.desktop`);
  const validated = tool('desktop-file-validate', [entry]);
  assert.equal(validated.stdout + validated.stderr, '', 'desktop-file-validate has no remarks');

  const metainfo = path.join(app, 'share', 'metainfo', `${APP_ID}.metainfo.xml`);
  const result = tool('appstreamcli', ['validate', '--no-net', '--no-color', metainfo], { expect: null });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  const remarks = result.stdout.split('\n').filter((line) => /^[EWI]: /.test(line));
  assert.deepEqual(remarks, [], 'no errors, warnings or infos');
});

test('one app ID names the entry, its icon, the window class and the AppStream component', () => {
  const app = builtAppFolder();
  const entry = desktopEntry(path.join(app, 'share', 'applications', `${APP_ID}.desktop`));
  assert.equal(entry.Icon, APP_ID);
  assert.equal(entry.StartupWMClass, APP_ID);
  assert.match(entry.Exec, /^marovel %U$/, 'started from PATH, links passed as URLs');
  assert.ok(entry.MimeType.split(';').includes('x-scheme-handler/marovel'));
  assert.deepEqual(fs.readdirSync(path.join(app, 'share', 'applications')), [`${APP_ID}.desktop`]);

  const metainfo = fs.readFileSync(path.join(app, 'share', 'metainfo', `${APP_ID}.metainfo.xml`), 'utf8');
  assert.match(metainfo, new RegExp(`<id>${APP_ID.replaceAll('.', '\\.')}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
  assert.match(metainfo, /<mediatype>x-scheme-handler\/marovel<\/mediatype>/);
  assert.match(metainfo, /<content_rating type="oars-1\.1"\s*\/>/);
  assert.match(metainfo, /<release version="[^"]+" date="\d{4}-\d{2}-\d{2}"/);

  // The executable runs as the same ID (its GApplication ID and window class).
  assert.ok(fs.readFileSync(path.join(app, 'bin', 'marovel')).includes(Buffer.from(`${APP_ID}\0`)));
});

test('the icon: the SVG and a PNG of each size its folder names', () => {
  const hicolor = path.join(builtAppFolder(), 'share', 'icons', 'hicolor');
  const svg = fs.readFileSync(path.join(hicolor, 'scalable', 'apps', `${APP_ID}.svg`), 'utf8');
  assert.match(svg, /<svg[^>]*viewBox="0 0 128 128"/);
  const folders = fs.readdirSync(hicolor).filter((name) => name !== 'scalable').sort();
  assert.deepEqual(folders, ICON_SIZES.map((s) => `${s}x${s}`).sort());
  for (const size of ICON_SIZES) {
    const files = fs.readdirSync(path.join(hicolor, `${size}x${size}`, 'apps'));
    assert.deepEqual(files, [`${APP_ID}.png`]);
    assert.deepEqual(pngSize(path.join(hicolor, `${size}x${size}`, 'apps', files[0])),
      { width: size, height: size }, `${size}x${size}`);
  }
});

test('cmake --install puts the whole app folder under any prefix inside DESTDIR', (t) => {
  const destdir = fs.mkdtempSync(path.join(os.tmpdir(), 'marovel-destdir-'));
  t.after(() => fs.rmSync(destdir, { recursive: true, force: true }));
  const prefix = '/opt/marovel test';
  const env = { ...process.env, DESTDIR: destdir };
  tool('cmake', ['--install', buildDir, '--prefix', prefix], { env });
  assert.deepEqual(fs.readdirSync(destdir), ['opt'], 'nothing outside DESTDIR/prefix');
  const installed = filesBelow(path.join(destdir, prefix));
  const dist = filesBelow(builtAppFolder()).filter((f) => f !== 'lib/marovel/desktop-config.json');
  assert.deepEqual(installed, dist, 'the same layout as the app folder scripts/build assembles');
  for (const file of ['bin/marovel', 'lib/marovel/marovel-service-watchdog', 'lib/marovel/web-extensions/libmarovel-web-extension.so', 'lib/marovel/runtime/bin/node', 'lib/marovel/runtime/server/index.mjs',
    'lib/marovel/runtime/web/index.html', `share/applications/${APP_ID}.desktop`,
    `share/metainfo/${APP_ID}.metainfo.xml`, 'share/man/man1/marovel.1.gz']) {
    assert.ok(installed.includes(file), file);
  }

  // A system package takes the "app" component, without the per-user command.
  const app = path.join(destdir, 'app');
  tool('cmake', ['--install', buildDir, '--prefix', '/usr', '--component', 'app'], {
    env: { ...process.env, DESTDIR: app },
  });
  const appFiles = filesBelow(path.join(app, 'usr'));
  assert.ok(!appFiles.includes('bin/marovel-desktop-integration'));
  assert.deepEqual(appFiles, installed.filter((f) => f !== 'bin/marovel-desktop-integration'));
});

test('the Debian package: layout, Depends, no maintainer scripts, and lintian', { skip: !deb && 'MAROVEL_DEB is not set (packaging/tests/run builds it)' }, (t) => {
  const listing = tool('dpkg-deb', ['--contents', deb]).stdout;
  const paths = listing.split('\n').filter(Boolean).map((line) => line.slice(line.indexOf('./') + 1));
  for (const file of ['/usr/bin/marovel', '/usr/lib/marovel/marovel-service-watchdog',
    '/usr/lib/marovel/web-extensions/libmarovel-web-extension.so',
    '/usr/lib/marovel/runtime/server/index.mjs',
    '/usr/lib/marovel/runtime/web/index.html', `/usr/share/applications/${APP_ID}.desktop`,
    `/usr/share/metainfo/${APP_ID}.metainfo.xml`, `/usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
    ...ICON_SIZES.map((s) => `/usr/share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
    '/usr/share/doc/marovel/copyright', '/usr/share/doc/marovel/changelog.gz']) {
    assert.ok(paths.includes(file), `${file} in the package`);
  }
  assert.ok(paths.includes('/usr/lib/marovel/runtime/bin/node -> ../../../../bin/node'),
    'runtime/bin/node resolves to Debian\'s /usr/bin/node');
  assert.ok(!paths.some((p) => p.includes('marovel-desktop-integration')));

  const depends = tool('dpkg-deb', ['--field', deb, 'Depends']).stdout.trim().split(/,\s*/);
  for (const lib of ['libc6', 'libgtk-4-1', 'libwebkitgtk-6.0-4', 'libglib2.0-0', 'libsoup-3.0-0']) {
    assert.ok(depends.some((d) => d.startsWith(`${lib} `) || d === lib), `Depends names ${lib}: ${depends}`);
  }
  assert.ok(depends.includes('nodejs (>= 18)'), String(depends));
  // Recording (the AAC encoder is in -bad), AAC playback (-libav), the
  // microphone and the speakers through PulseAudio or PipeWire's server.
  for (const gst of ['gstreamer1.0-plugins-base', 'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad',
    'gstreamer1.0-libav', 'gstreamer1.0-pulseaudio']) {
    assert.ok(depends.includes(gst), `Depends names ${gst}: ${depends}`);
  }
  // A dictionary for the text fields' spelling marks; any language will do.
  assert.equal(tool('dpkg-deb', ['--field', deb, 'Recommends']).stdout.trim(), 'hunspell-en-us | hunspell-dictionary');
  const members = [...tool('dpkg-deb', ['--info', deb]).stdout.matchAll(/^\s+\d+ bytes,\s+\d+ lines\s+(\*\s+)?(\S+)/gm)]
    .map((m) => m[2]).sort();
  assert.deepEqual(members, ['control', 'md5sums'], 'no maintainer scripts or triggers of its own');

  const lint = tool('lintian', ['--info', '--no-tag-display-limit', deb], { expect: null });
  const lines = lint.stdout.split('\n').filter(Boolean);
  for (const line of lines) t.diagnostic(line);
  assert.deepEqual(lines.filter((line) => /^[EW]: /.test(line)), [], 'lintian: no errors or warnings');
  assert.equal(lint.status, 0, lint.stderr);
});
