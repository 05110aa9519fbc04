// The page scripts' own logic, run in a vm context as the host adds them:
// inside one scope that holds the shared names (pagescripts/names.json) and
// helpers (pagescripts/shared/), with stand-ins for the page's objects.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const dir = path.resolve(import.meta.dirname, '../../../Sources/MarovelDesktop/pagescripts');
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');
const names = JSON.parse(read('names.json'));
const shared = fs.readdirSync(path.join(dir, 'shared')).sort().map((name) => read(`shared/${name}`)).join('\n');

// Runs a document script as the embed step wraps it; `tail` runs in the same scope.
function runDocumentScript(name, globals, tail = '') {
  const context = vm.createContext({ EventTarget, Event, CustomEvent, Object, WeakMap, ...globals });
  const source = `(() => {\n'use strict';\nconst marovelNames = Object.freeze(${JSON.stringify(names)});\n${shared}\n${read(name)}\n${tail}\n})()`;
  return vm.runInContext(source, context, { filename: name });
}

// Calls a function script's body as the host does, with its named arguments.
function callFunctionScript(name, globals, args) {
  const context = vm.createContext({ ...globals });
  const make = vm.runInContext(`(async function (${Object.keys(args).join(', ')}) {\n${read(`functions/${name}`)}\n})`,
    context, { filename: name });
  return make(...Object.values(args));
}

test('handler properties hold one handler per object, as assignment sets it', () => {
  const result = runDocumentScript('theme-color.js', stubPage([]).globals, `
    class Thing extends EventTarget {}
    handlerProperty(Thing.prototype, 'ping');
    const a = new Thing(), b = new Thing(), heard = [];
    a.onping = () => heard.push('first');
    a.onping = () => heard.push('second');  // replaces the first
    b.onping = () => heard.push('b');
    a.dispatchEvent(new Event('ping'));
    const kept = a.onping !== null;
    a.onping = 'not a function';
    a.dispatchEvent(new Event('ping'));
    return JSON.stringify({ heard, kept, cleared: a.onping, enumerable: Object.keys(Thing.prototype).includes('onping') });
  `);
  assert.deepEqual(JSON.parse(result), { heard: ['second'], kept: true, cleared: null, enumerable: true });
});

// A document with these <meta> elements ({ name, content, media }); media
// "dark" matches, any other does not.
function stubPage(metas) {
  const posted = [];
  let observer = null;
  const elements = metas;
  const document = {
    querySelectorAll(selector) {
      assert.equal(selector, 'meta[name="theme-color" i]');
      return elements.filter((m) => m.name.toLowerCase() === 'theme-color')
        .map((m) => ({ getAttribute: (attr) => m[attr] ?? null }));
    },
  };
  const globals = {
    document,
    matchMedia: (media) => ({ matches: media === 'dark' }),
    MutationObserver: class { constructor(callback) { observer = callback; } observe() {} },
    window: { webkit: { messageHandlers: { [names.handlers.themeColor]: { postMessage: (v) => posted.push(v) } } } },
  };
  return { globals, posted, elements, changed: () => observer() };
}

test('the theme colour sent is the first matching meta, trimmed, and only when it changes', () => {
  const cases = [
    { metas: [], sent: [''] },
    { metas: [{ name: 'theme-color', content: ' #112233 ' }], sent: ['#112233'] },
    { metas: [{ name: 'Theme-Color', content: 'red' }, { name: 'theme-color', content: 'blue' }], sent: ['red'] },
    { metas: [{ name: 'theme-color', content: 'red', media: 'light' }, { name: 'theme-color', content: 'navy', media: 'dark' }],
      sent: ['navy'] },
    { metas: [{ name: 'theme-color' }], sent: [''] },
  ];
  for (const { metas, sent } of cases) {
    const page = stubPage(metas);
    runDocumentScript('theme-color.js', page.globals);
    assert.deepEqual(page.posted, sent, JSON.stringify(metas));
  }
  const page = stubPage([{ name: 'theme-color', content: '#000000' }]);
  runDocumentScript('theme-color.js', page.globals);
  page.changed();  // a change elsewhere in the document: nothing new to send
  page.elements[0].content = '#ffffff';
  page.changed();
  page.elements.length = 0;
  page.changed();
  assert.deepEqual(page.posted, ['#000000', '#ffffff', '']);
});

test('the navigate event carries the path and answers whether the page let it pass', async () => {
  for (const cancels of [false, true]) {
    const window = new EventTarget();
    const received = [];
    window.addEventListener('marovel:navigate', (event) => {
      received.push({ detail: event.detail, cancelable: event.cancelable });
      if (cancels) event.preventDefault();
    });
    const answer = await callFunctionScript('navigate.js', { window, CustomEvent }, { path: '/app/%74rain' });
    assert.equal(answer, !cancels);
    assert.deepEqual(received, [{ detail: '/app/%74rain', cancelable: true }]);
  }
  assert.equal(await callFunctionScript('navigate.js', { window: new EventTarget(), CustomEvent }, { path: '/' }), true);
});

test('the names the scripts and the host share are flat strings', () => {
  for (const [group, entries] of Object.entries(names)) {
    for (const [key, value] of Object.entries(entries)) assert.match(value, /^[A-Za-z0-9:_.-]+$/, `${group}.${key}`);
  }
  assert.match(read('theme-color.js'), /marovelNames\.handlers\.themeColor/);
  assert.match(read('notifications.js'), /marovelNames\.handlers\.notifications/);
});
