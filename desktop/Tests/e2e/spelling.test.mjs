// Spelling in the workspace's text fields: words typed with the real
// keyboard get WebKit's marks when misspelt (read from the screen), right
// ones do not, and the context menu on a misspelt word offers a guess that
// replaces it. The user's languages here have no dictionary ("xx", the C
// locale), so English is checked, which scripts/setup installs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { AppFolder } from './support/app.mjs';
import { LISTEN, installFakeService } from './support/fake-service.mjs';
import { mainWindow, screenPoint, visibleWindows } from './support/input.mjs';
import { waitUntil } from './support/wait.mjs';
import { World } from './support/world.mjs';

const T = { timeout: 120000 };
const RIGHT = 'The quick brown fox jumps ';
const WRONG = 'Teh qwick brwn fox jumsp ';

// Two fields in large type; each input is reported with the field's value.
const PAGE = `
document.body.insertAdjacentHTML('beforeend',
  '<textarea id="right" spellcheck="true"></textarea><textarea id="wrong" spellcheck="true"></textarea>');
for (const [id, top] of [['right', 180], ['wrong', 300]]) {
  const field = document.getElementById(id);
  Object.assign(field.style, { position: 'fixed', left: '40px', top: top + 'px', width: '700px', height: '80px',
    font: '36px sans-serif', color: 'black', background: 'white', border: '0', outline: 'none', resize: 'none' });
  field.addEventListener('input', (e) => fetch('/report/input?' + new URLSearchParams({ id, type: e.inputType, value: field.value })));
}
const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(','); };
fetch('/report/ready?' + new URLSearchParams({ right: box('right'), wrong: box('wrong'), viewport: innerWidth + ',' + innerHeight }));
`;

function xdotool(world, args) {
  const r = spawnSync('xdotool', args, { env: world.env(), encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// The red pixels of a screen rectangle: the spelling marks (the text is black on white).
function redPixels(world, { x, y, width, height }) {
  const shot = spawnSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'],
    { env: world.env(), timeout: 15000, maxBuffer: 64 * 1024 * 1024 });
  if (shot.status !== 0) throw new Error(`import: ${shot.stderr}`);
  let red = 0;
  for (let i = 0; i + 2 < shot.stdout.length; i += 3) {
    const [r, g, b] = [shot.stdout[i], shot.stdout[i + 1], shot.stdout[i + 2]];
    if (r > 150 && r - g > 80 && r - b > 80) red++;
  }
  return red;
}

// Whether the installed English dictionary knows the word.
function inDictionary(word) {
  const dic = fs.readFileSync('/usr/share/hunspell/en_US.dic', 'utf8');
  return dic.split('\n').some((line) => line.split('/')[0] === word);
}

test('misspelt words get marks and the context menu corrects them', T, async (t) => {
  const world = await World.open(t, { name: 'spelling' });
  const marovel = new AppFolder(world);
  const service = installFakeService(marovel, { scripts: { '/app/train': PAGE }, steps: [...LISTEN, { hang: true }] });
  const app = marovel.launch([], { env: { LANGUAGE: 'xx', LANG: 'C.UTF-8' } });
  const log = service.cursor();
  const ready = await log.next((r) => r.event === 'request' && r.path === '/report/ready', { what: 'the page' });
  const asked = new URLSearchParams(ready.query);
  const [vw, vh] = asked.get('viewport').split(',').map(Number);
  const fields = {};
  for (const id of ['right', 'wrong']) {
    const [x, y, width, height] = asked.get(id).split(',').map(Number);
    const corner = await screenPoint(app, { width: vw, height: vh }, x, y);
    fields[id] = { ...corner, width: Math.round(width), height: Math.round(height) };
  }
  const win = await mainWindow(app);
  xdotool(world, ['windowfocus', '--sync', String(win.id)]);
  const typed = (id, text) => log.next((r) => {
    if (r.event !== 'request' || r.path !== '/report/input') return false;
    const q = new URLSearchParams(r.query);
    return q.get('id') === id && q.get('value') === text;
  }, { what: `"${text}" in ${id}` });
  for (const [id, text] of [['right', RIGHT], ['wrong', WRONG]]) {
    xdotool(world, ['mousemove', String(fields[id].x + 20), String(fields[id].y + 40), 'click', '1']);
    xdotool(world, ['type', '--delay', '30', text]);
    await typed(id, text);
  }

  // The misspelt line gets its marks; the right one has none.
  const marks = await waitUntil(() => {
    const red = redPixels(world, fields.wrong);
    return red > 20 ? red : null;
  }, { timeout: 15000, what: 'spelling marks under the misspelt words' });
  assert.equal(redPixels(world, fields.right), 0, `the right words are marked (${marks} red pixels on the wrong ones)`);

  // The context menu on "Teh": its first item is a guess, which replaces the word.
  const before = visibleWindows(world).map((w) => w.id);
  xdotool(world, ['mousemove', String(fields.wrong.x + 30), String(fields.wrong.y + 40), 'click', '3']);
  await waitUntil(() => visibleWindows(world).some((w) => !before.includes(w.id)), { what: 'the context menu' });
  xdotool(world, ['key', 'Down', 'Return']);
  const replaced = await log.next((r) => {
    if (r.event !== 'request' || r.path !== '/report/input') return false;
    const q = new URLSearchParams(r.query);
    return q.get('id') === 'wrong' && q.get('value') !== WRONG;
  }, { what: 'the guess to replace the word' });
  const value = new URLSearchParams(replaced.query).get('value');
  const [word, ...rest] = value.split(' ');
  assert.equal(rest.join(' '), WRONG.slice('Teh '.length), value);
  assert.notEqual(word, 'Teh');
  assert.ok(inDictionary(word) || inDictionary(word.toLowerCase()), `"${word}" is an English word`);
  assert.equal((await app.quit()).code, 0);
  // The spelling library's word lists went into the run's own folder, not
  // the user's configuration.
  assert.equal(fs.existsSync(path.join(world.configHome, 'enchant')), false);
  const runs = path.join(world.dataHome, 'app.marovel.Desktop', 'runs');
  assert.ok(fs.readdirSync(runs).some((run) => fs.existsSync(path.join(runs, run, 'spelling', 'en_US.dic'))),
    fs.readdirSync(runs, { recursive: true }).join(' '));
});
