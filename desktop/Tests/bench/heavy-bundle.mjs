// A heavy workspace: the demo's web build with a generated bundle of about
// 3 MB that the page runs before its own script reports "ready", laid out
// as a bundler lays out an application: a table of a few thousand module
// functions, each defining the helpers, classes and constants of one source
// file, run once at start through a small `require`, and one module that is
// a 1 MB JSON literal (a preset catalogue). The same bytes every time (a
// seeded generator): an application ships one bundle from run to run.
// When it has run, the bundle reports {type: "bundle", modules, sum,
// startMs, runMs} to the event log: the sum, which the benchmark checks;
// when it began to run (ms after the navigation began: the page and the
// bundle fetched and parsed) and how long it ran.
import fs from 'node:fs';
import path from 'node:path';

import { workspaceDir } from '../e2e/support/repo.mjs';

export const HEAVY_SCRIPT = 'heavy-bundle.js';
const MODULES = 1700;
const JSON_BYTES = 1 << 20;

// A small deterministic generator (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ['gain', 'pitch', 'voice', 'take', 'track', 'stem', 'tempo', 'key', 'choir', 'lyric', 'drum', 'sample',
  'mix', 'bus', 'send', 'pan', 'fade', 'clip', 'marker', 'region', 'scale', 'chord', 'note', 'beat', 'bar', 'wave'];

function moduleSource(id, next, pick) {
  const a = pick(WORDS);
  const b = pick(WORDS);
  const name = `${a}${b[0].toUpperCase()}${b.slice(1)}${id}`;
  const deps = [next(MODULES), next(MODULES)].filter((d) => d < id);
  return `${id}: function (module, exports, require) {
  "use strict";
  ${deps.map((d, i) => `const dep${i} = require(${d});`).join('\n  ')}
  const LIMITS = { min: ${next(100)}, max: ${100 + next(900)}, step: ${1 + next(9)} };
  function clamp${id}(value) {
    if (typeof value !== "number" || Number.isNaN(value)) return LIMITS.min;
    return Math.min(LIMITS.max, Math.max(LIMITS.min, Math.round(value / LIMITS.step) * LIMITS.step));
  }
  function describe${id}(item) {
    const parts = [${JSON.stringify(a)}, ${JSON.stringify(b)}, String(item && item.id)];
    return parts.filter(Boolean).join(" / ") + " (" + clamp${id}(item && item.value) + ")";
  }
  class ${name[0].toUpperCase()}${name.slice(1)} {
    constructor(options = {}) {
      this.value = clamp${id}(options.value ?? ${next(1000)});
      this.label = options.label || ${JSON.stringify(`${a} ${b}`)};
      this.listeners = new Set();
    }
    set(value) {
      const next = clamp${id}(value);
      if (next === this.value) return false;
      this.value = next;
      for (const listener of this.listeners) listener(next);
      return true;
    }
    subscribe(listener) {
      this.listeners.add(listener);
      return () => this.listeners.delete(listener);
    }
  }
  exports.weight = ${next(1000)}${deps.map((_, i) => ` + (dep${i}.weight % ${1 + next(7)})`).join('')};
  exports.clamp = clamp${id};
  exports.describe = describe${id};
  exports.Model = ${name[0].toUpperCase()}${name.slice(1)};
},`;
}

// About JSON_BYTES of presets, as JSON text (which is also a JavaScript literal).
function catalogue(next, pick) {
  const presets = [];
  let bytes = 0;
  for (let i = 0; bytes < JSON_BYTES; i++) {
    const preset = {
      id: `preset-${i}`, name: `${pick(WORDS)} ${pick(WORDS)} ${i}`, tags: [pick(WORDS), pick(WORDS), pick(WORDS)],
      params: { gain: next(1000) / 10, pan: next(200) / 100 - 1, attack: next(500), release: next(2000), curve: [next(9), next(9), next(9), next(9)] },
      favourite: next(2) === 1,
    };
    bytes += JSON.stringify(preset).length + 1;
    presets.push(preset);
  }
  return JSON.stringify({ version: 3, presets });
}

export function heavyBundle() {
  const rnd = random(0x3a7e);
  const next = (n) => Math.floor(rnd() * n);
  const pick = (list) => list[next(list.length)];
  const modules = [];
  for (let id = 0; id < MODULES; id++) modules.push(moduleSource(id, next, pick));
  modules.push(`${MODULES}: function (module) {\n  module.exports = ${catalogue(next, pick)};\n},`);
  return `(() => {
"use strict";
const startMs = performance.now();
const table = {
${modules.join('\n')}
};
const cache = {};
function require(id) {
  if (cache[id]) return cache[id].exports;
  const module = (cache[id] = { exports: {} });
  table[id](module, module.exports, require);
  return module.exports;
}
let sum = require(${MODULES}).presets.length;
for (let id = 0; id < ${MODULES}; id++) {
  const m = require(id);
  const model = new m.Model({ value: id });
  sum = (sum + m.weight + model.value + m.describe({ id, value: id }).length) % 1000000007;
}
fetch("/api/events", {
  method: "POST", headers: { "Content-Type": "application/json" },
  body: JSON.stringify({ type: "bundle", modules: ${MODULES}, sum, startMs, runMs: performance.now() - startMs }), keepalive: true,
}).catch(() => {});
})();
`;
}

// The demo's index.html, running the bundle before its own scripts (module
// scripts run in document order).
export function heavyIndex() {
  const html = fs.readFileSync(path.join(workspaceDir, 'web', 'index.html'), 'utf8');
  const first = '<script type="module" src="/app.js"></script>';
  if (!html.includes(first)) throw new Error(`the demo's index.html no longer loads ${first}`);
  return html.replace(first, `<script type="module" src="/${HEAVY_SCRIPT}"></script>\n  ${first}`);
}

// The sum the bundle reports, computed here the same way (the bundle is
// evaluated in this process): a side whose page reports another did not run it.
export function expectedSum() {
  let reported = null;
  const fetch = (_url, { body }) => {
    reported = JSON.parse(body);
    return Promise.resolve();
  };
  new Function('fetch', 'performance', heavyBundle())(fetch, { now: () => 0 });
  return reported.sum;
}
