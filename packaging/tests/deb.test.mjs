// The Debian package installed on this machine with apt-get, used as a user
// would, and removed again. Needs root; the package is built by
// packaging/tests/run (scripts/package) and named in MAROVEL_DEB.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { AppFolder } from '../../desktop/Tests/e2e/support/app.mjs';
import { waitForPage } from '../../desktop/Tests/e2e/support/window.mjs';
import { World } from '../../desktop/Tests/e2e/support/world.mjs';
import { APP_ID, assertWindowIsMarovel, runIn, tool, withoutDesktop } from './support.mjs';

const deb = process.env.MAROVEL_DEB;
const apt = { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, timeout: 300000 };
const MIMEINFO = '/usr/share/applications/mimeinfo.cache';

function installed() {
  const status = tool('dpkg-query', ['-W', '-f=${Status}', 'marovel'], { expect: null }).stdout;
  return status.startsWith('install ok installed');
}

function skipReason() {
  if (process.getuid?.() !== 0) return 'not root: installing the .deb with apt-get needs root (run scripts/test as root)';
  if (!deb) return 'MAROVEL_DEB is not set (packaging/tests/run builds the package)';
  if (installed()) return 'a marovel package is already installed on this machine; not touching it';
  return false;
}

test('the .deb installs with apt-get, opens links from xdg-open and gio, and is removed without a trace',
  { timeout: 300000, skip: skipReason() }, async (t) => {
    t.after(() => {
      if (installed()) tool('apt-get', ['remove', '--purge', '-y', 'marovel'], { ...apt, expect: null });
    });
    tool('apt-get', ['install', '-y', '--no-install-recommends', fs.realpathSync(deb)], apt);
    assert.ok(installed());
    const files = tool('dpkg-query', ['-L', 'marovel']).stdout.split('\n').filter(Boolean)
      .filter((p) => !fs.lstatSync(p).isDirectory() || /marovel/.test(p));
    assert.ok(files.includes('/usr/bin/marovel'));

    // Debian's triggers brought the desktop database up to date: generic
    // xdg-open finds the handler there, as no user default is set.
    assert.match(fs.readFileSync(MIMEINFO, 'utf8'),
      new RegExp(`^x-scheme-handler/marovel=.*${APP_ID.replaceAll('.', '\\.')}\\.desktop;`, 'm'));

    const world = await World.open(t, { name: 'deb' });
    // The package's layout under /usr is the app folder's.
    const marovel = new AppFolder(world, { path: '/usr' });
    const systemPath = { PATH: '/usr/local/bin:/usr/bin:/bin' };
    const env = world.env(systemPath);
    const app = marovel.launch([], { env: systemPath });
    const service = await app.waitForService();
    const ready = await service.waitForEvent((e) => e.type === 'ready', { what: 'the workspace page' });
    assert.equal(ready.path, '/app/train');
    await waitForPage(app, (p) => p.uri === `${service.url}/app/train`, { what: 'the workspace' });
    await assertWindowIsMarovel(assert, app);

    const noDesktop = withoutDesktop(env);
    let after = ready.seq;
    for (const [command, args, view] of [
      ['xdg-open', ['marovel://studio/app/pitch-control'], '/app/pitch-control'],
      ['gio', ['open', 'marovel://studio/app/choir-studio'], '/app/choir-studio'],
    ]) {
      const opened = await runIn(world, command, args, { env: noDesktop });
      assert.equal(opened.code, 0, `${command}: ${opened.output}`);
      const navigate = await service.waitForEvent((e) => e.type === 'navigate', { after, what: `${command}'s link` });
      assert.equal(navigate.detail, view, command);
      assert.equal(navigate.handled, true);
      after = navigate.seq;
    }
    await waitForPage(app, (p) => p.uri === `${service.url}/app/choir-studio` &&
      p.headings.some((h) => h.level === 1 && h.text === 'Choir studio'), { what: 'the choir studio view' });
    await app.quit();

    tool('apt-get', ['remove', '--purge', '-y', 'marovel'], apt);
    assert.ok(!installed());
    const left = files.filter((p) => {
      try {
        fs.lstatSync(p);
        return true;
      } catch {
        return false;
      }
    });
    assert.deepEqual(left, [], 'every file the package installed is gone');
    assert.doesNotMatch(fs.readFileSync(MIMEINFO, 'utf8'), new RegExp(APP_ID.replaceAll('.', '\\.')));
  });
