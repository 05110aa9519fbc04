// The demo workspace tested inside the real Marovel, driven through
// WebDriver: WebKitWebDriver launches the app folder with --automation and
// selenium-webdriver talks to it like to any browser.
//
//   MAROVEL_APP     the app folder (default: $MAROVEL_DIST_DIR/marovel, else ../../dist/marovel)
//   WEBDRIVER_URL   a WebKitWebDriver already running (default: one is started here)
//
// Runs in the display and session bus it is given (./run gives it headless ones).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Builder, By, until, error } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
const appFolder = process.env.MAROVEL_APP ||
  path.join(process.env.MAROVEL_DIST_DIR || path.join(here, '..', '..', 'dist'), 'marovel');
const marovel = path.join(appFolder, 'bin', 'marovel');

const capabilities = {
  browserName: 'Marovel',
  'webkitgtk:browserOptions': { binary: marovel, args: ['--automation'] },
};

async function startDriver() {
  if (process.env.WEBDRIVER_URL) return { url: process.env.WEBDRIVER_URL, stop() {} };
  const port = await new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: p } = server.address();
      server.close(() => resolve(p));
    });
  });
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'inherit', 'inherit'] });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${url}/status`)).ok) break;
    } catch (e) {
      if (i > 100) throw e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return { url, stop: () => child.kill() };
}

// WebDriver's Element Click needs WebKit's input simulation, which Debian
// builds only into the WebKitGTK that WebKitWebDriver comes from (4.1), not
// into the 6.0 one Marovel uses: there it answers "unsupported operation".
// A DOM click runs the page's own click handling, which is what a workspace
// test needs; a WebKit with input simulation gets the real click.
let domClicks = 0;
async function click(driver, element) {
  try {
    await element.click();
  } catch (e) {
    if (!(e instanceof error.UnsupportedOperationError)) throw e;
    domClicks++;
    await driver.executeScript('arguments[0].click()', element);
  }
}

// The studio view the page shows: its address, title and heading.
// A read that meets a page being replaced (the starting page giving way to
// the workspace, or one view to the next) is tried again.
const replacedWhileRead = (e) =>
  e instanceof error.NoSuchElementError || e instanceof error.StaleElementReferenceError ||
  e instanceof error.NoSuchFrameError || /unload/i.test(String(e?.message));

async function waitForView(driver, path, heading) {
  await driver.wait(async () => {
    try {
      return (await driver.findElement(By.id('view-title')).getText()) === heading;
    } catch (e) {
      if (replacedWhileRead(e)) return false;
      throw e;
    }
  }, 20000, `the "${heading}" view`);
  await driver.wait(until.urlMatches(new RegExp(`^http://127\\.0\\.0\\.1:\\d+${path}$`)), 5000);
  assert.equal(await driver.getTitle(), `${heading} · Marovel`);
  assert.equal(await driver.findElement(By.id('view-path')).getText(), path);
}

// --- the processes of the run, from /proc -------------------------------------

function proc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
}
const pids = () => fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
const alive = (pid) => {
  const stat = proc(pid, 'stat');
  return stat !== '' && !/^[ZX]$/.test(stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3));
};
const parent = (pid) => Number(proc(pid, 'stat').slice(proc(pid, 'stat').lastIndexOf(')') + 2).split(' ')[1]);

// The host the driver launched, its local service (it carries the host's pid
// in MAROVEL_DESKTOP_PARENT_PID) and its web processes.
function runProcesses() {
  const all = pids();
  const host = all.find((pid) => alive(pid) && proc(pid, 'cmdline').split('\0')[0] === marovel &&
    proc(pid, 'cmdline').split('\0').includes('--automation'));
  if (!host) return null;
  const service = all.find((pid) => alive(pid) &&
    proc(pid, 'environ').split('\0').includes(`MAROVEL_DESKTOP_PARENT_PID=${host}`));
  const helpers = [];
  for (let frontier = [host]; frontier.length;) {
    frontier = all.filter((pid) => frontier.includes(parent(pid)) && alive(pid));
    helpers.push(...frontier);
  }
  return { host, service, helpers };
}

test('the workspace inside Marovel: studio views by click and by marovel:// link, then a clean end', { timeout: 120000 }, async (t) => {
  const driver = await startDriver();
  t.after(() => driver.stop());
  const started = Date.now();
  const browser = await new Builder().usingServer(driver.url).withCapabilities(capabilities).build();
  let ended = false;
  t.after(() => ended || browser.quit().catch(() => {}));

  const session = await browser.getCapabilities();
  assert.equal(session.get('browserName'), 'Marovel');

  // Marovel opens the workspace once its service is up.
  await waitForView(browser, '/app/train', 'Train a voice');

  // Switching views with the page's own navigation.
  await click(browser, await browser.findElement(By.linkText('Choir studio')));
  await waitForView(browser, '/app/choir-studio', 'Choir studio');
  assert.match(await browser.findElement(By.css('main')).getText(), /Stack harmonies from a single vocal line\./);
  await click(browser, await browser.findElement(By.linkText('Key and BPM finder')));
  await waitForView(browser, '/app/key-bpm-finder', 'Key and BPM finder');

  // A studio link, sent the way the desktop sends it: a second launch on the
  // same session bus hands it to the running Marovel and ends.
  const link = spawnSync(marovel, ['marovel://studio/app/pitch-control'], { encoding: 'utf8', timeout: 15000 });
  assert.equal(link.status, 0, link.stderr);
  await waitForView(browser, '/app/pitch-control', 'Pitch control');

  const run = runProcesses();
  assert.ok(run?.service, 'the host and its service run');
  assert.ok(run.helpers.length > 0, 'the host has web processes');
  t.diagnostic(`session to last check: ${Date.now() - started} ms; DOM clicks in place of Element Click: ${domClicks}`);

  // Ending the session quits Marovel the normal way: nothing is left.
  await browser.quit();
  ended = true;
  const deadline = Date.now() + 10000;
  const left = () => [run.host, run.service, ...run.helpers].filter(alive);
  while (left().length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(left(), [], 'processes left after the session ended');
});
