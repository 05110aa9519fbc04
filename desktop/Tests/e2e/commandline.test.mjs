// The command line as conventions have it: --help and --version print and
// exit 0, and a mistyped option is named on standard error with status 2,
// without a window, a bus name or the service, also beside a running
// Marovel, which they leave alone; and the name people read is "Marovel",
// while the window's class stays the app's ID.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { runToEnd } from './support/child.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { mainWindow } from './support/input.mjs';
import { releaseVersion, supportDir } from './support/repo.mjs';
import { waitUntil } from './support/wait.mjs';
import { fakeWorkspaceAt, waitForPage } from './support/window.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };
const APP_ID = 'app.marovel.Desktop';
const VERSION = new RegExp(`^marovel ${releaseVersion().replaceAll('.', '\\.')}\n$`);

// Every owner change of the app's bus name on the world's session bus.
function watchBusName(world) {
  const monitor = spawn('dbus-monitor', ['--session',
    `type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='${APP_ID}'`],
  { env: world.env(), stdio: ['ignore', 'pipe', 'ignore'] });
  const seen = { text: '' };
  monitor.stdout.on('data', (chunk) => { seen.text += chunk; });
  world.onClose(() => monitor.kill());
  return {
    // Changes seen so far: the lines naming the app's ID after the match rule's own echo.
    changes: () => seen.text.split('\n').filter((l) => l.includes(`string "${APP_ID}"`)).length,
    // dbus-monitor says it listens (its own NameAcquired or NameLost) once its rule is in place.
    ready: () => waitUntil(() => seen.text.length > 0, { timeout: 10000, what: 'dbus-monitor to listen' }),
  };
}

function owner(world) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetNameOwner', APP_ID],
  { env: world.env(), encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

function applications(world) {
  const r = spawnSync('/usr/bin/python3', [path.join(supportDir, 'app-names.py')],
    { env: world.env(), encoding: 'utf8', timeout: 15000 });
  if (r.status !== 0) throw new Error(`app-names.py failed: ${r.stderr}`);
  return JSON.parse(r.stdout).applications;
}

async function printOnly(marovel, args, env) {
  const run = await runToEnd(marovel.executable, args, { env, cwd: marovel.world.home, timeout: 10000 });
  return { code: run.code, output: run.output };
}

// A mistyped option: status 2, the option and the usage on standard error,
// nothing on standard output.
function assertRefused(marovel, args, option, env) {
  const run = spawnSync(marovel.executable, args, { env, cwd: marovel.world.home, encoding: 'utf8', timeout: 10000 });
  assert.equal(run.status, 2, `${args.join(' ')}: ${run.stdout}${run.stderr}`);
  assert.equal(run.stdout, '');
  assert.match(run.stderr, new RegExp(`^marovel: unknown option ${option}\nUsage: marovel `), args.join(' '));
}

test('--help and --version print and start nothing, alone and beside a running Marovel, whose name is Marovel', T, async (t) => {
  const world = await World.open(t, { name: 'commandline' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { steps: [...LISTEN, { waitRequest: '/app/train' }, { hang: true }] });
  const names = watchBusName(world);
  await names.ready();

  // Alone, and without any display: nothing here needs one.
  const noDisplay = world.env({ DISPLAY: '', WAYLAND_DISPLAY: '' });
  for (const args of [['--help'], ['-h'], ['marovel://studio/app/generate', '--help']]) {
    const run = await printOnly(marovel, args, noDisplay);
    assert.equal(run.code, 0, run.output);
    assert.match(run.output, /^Usage: marovel /, args.join(' '));
    for (const word of ['--automation', 'MAROVEL_DEVELOPER', 'GSK_RENDERER', '--version']) {
      assert.ok(run.output.includes(word), `${word} in: ${run.output}`);
    }
  }
  const version = await printOnly(marovel, ['--version'], noDisplay);
  assert.equal(version.code, 0, version.output);
  assert.match(version.output, VERSION);
  // A mistyped option is refused, and with a display too: no window comes.
  for (const [args, option] of [[['--bogus'], '--bogus'], [['marovel://studio/app/generate', '-x'], '-x'],
    [['--automation=1', '--', '--help'], '--automation=1']]) {
    assertRefused(marovel, args, option, noDisplay);
    assertRefused(marovel, args, option, world.env());
  }
  assert.deepEqual(service.events('start'), [], 'no service was started');

  // Beside a running Marovel: answered here, nothing handed over.
  const app = marovel.launch();
  const { address } = await service.waitFor('listening');
  await waitForPage(app, fakeWorkspaceAt(address, '/app/train'), { what: 'the workspace' });
  const running = owner(world);
  assert.ok(running, 'the running Marovel owns its bus name');
  // Its taking the name is the first change the monitor saw: the runs
  // before it never registered (that would have been two changes more).
  await waitUntil(() => names.changes() >= 1, { what: 'the running Marovel to take its name' });
  const changesBefore = names.changes();
  assert.equal(changesBefore, 1);
  for (const args of [['--help'], ['--version'], ['--version', 'marovel://studio/app/generate']]) {
    const run = await printOnly(marovel, args, world.env());
    assert.equal(run.code, 0, run.output);
    assert.match(run.output, args[0] === '--help' ? /^Usage: marovel / : VERSION);
  }
  assertRefused(marovel, ['--bogus', 'marovel://studio/app/generate'], '--bogus', world.env());
  // After "--" the same word is a link (no studio link, so ignored), handed over as ever.
  const dashed = await marovel.openLinks(['--', '--bogus']);
  assert.equal(dashed.code, 0, dashed.output);
  // The marker: a link handed over the usual way arrives after them, and it is
  // the only thing that did.
  const link = await marovel.openLinks(['marovel://studio/app/pitch-control']);
  assert.equal(link.code, 0, link.output);
  await waitForPage(app, fakeWorkspaceAt(address, '/app/pitch-control'), { what: 'the linked view' });
  assert.deepEqual(service.events('request').map((r) => r.path), ['/app/train', '/app/pitch-control']);
  assert.equal(service.events('start').length, 1);
  assert.equal(owner(world), running);
  // Only the link's own instance touched the name: it asked for it and
  // found it taken, which changes no owner.
  assert.equal(names.changes(), changesBefore);

  // The accessibility tree calls the application by its name, not its ID.
  const mine = await waitUntil(() => applications(world).find((a) => a.pid === app.pid),
    { timeout: 15000, what: 'Marovel on the accessibility bus' });
  assert.equal(mine.name, 'Marovel');
  // The window keeps the app's ID as its class, by which launchers match it
  // to the desktop entry.
  const { id } = await mainWindow(app);
  const wmClass = spawnSync('xprop', ['-id', String(id), 'WM_CLASS'], { env: world.env(), encoding: 'utf8' });
  assert.equal(wmClass.stdout.trim(), `WM_CLASS(STRING) = "${APP_ID}", "${APP_ID}"`, wmClass.stderr);
  assert.equal((await app.quit()).code, 0);
});
