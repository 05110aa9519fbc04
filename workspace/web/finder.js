// The Key and BPM finder's song: a file dropped on its zone is read with
// Web Audio, and its name, length and waveform are shown. What the zone saw
// is reported to the service's event log, like the rest of the page.

import { report } from './app.js';

const $ = (id) => document.getElementById(id);
const FINDER_PATH = '/app/key-bpm-finder';

const zone = $('finder-zone');
const carriesFiles = (event) => Array.from(event.dataTransfer?.types ?? []).includes('Files');

function box(element) {
  const r = element.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}

function show(path) {
  const shown = path === FINDER_PATH;
  $('finder').hidden = !shown;
  if (shown) {
    requestAnimationFrame(() => report({
      type: 'finder-shown', zone: box(zone), viewport: { width: innerWidth, height: innerHeight },
    }));
  }
}
window.addEventListener('workspace:view', (event) => show(event.detail));
show(location.pathname);

// Every drag the document sees while the finder is shown, but the many
// dragovers: whether the page made it or the browser did, and what it held.
for (const type of ['dragenter', 'dragleave', 'drop']) {
  document.addEventListener(type, (event) => {
    if ($('finder').hidden) return;
    report({
      type: 'page-drag', event: type, trusted: event.isTrusted,
      types: Array.from(event.dataTransfer?.types ?? []), files: event.dataTransfer?.files.length ?? 0,
    });
  }, true);
}

// Hover: entering and leaving the zone's children counts as staying in it.
let depth = 0;
zone.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  if (depth++ === 0) {
    zone.classList.add('dragging');
    report({ type: 'finder-drag', phase: 'enter', types: Array.from(event.dataTransfer.types) });
  }
});
zone.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
zone.addEventListener('dragleave', () => {
  if (depth === 0 || --depth > 0) return;
  zone.classList.remove('dragging');
  report({ type: 'finder-drag', phase: 'leave' });
});

function formatLength(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return `${minutes}:${rest.toFixed(2).padStart(5, '0')}`;
}

// The waveform: the lowest and highest sample of each column, all channels.
function drawWaveform(buffer) {
  const canvas = $('finder-wave');
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  context.clearRect(0, 0, width, height);
  context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() || '#ff6b24';
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, i) => buffer.getChannelData(i));
  const perColumn = Math.max(1, Math.floor(buffer.length / width));
  let loudest = 0;
  for (let column = 0; column < width; column++) {
    let low = 0;
    let high = 0;
    const start = column * perColumn;
    for (const data of channels) {
      for (let i = start; i < Math.min(start + perColumn, data.length); i++) {
        if (data[i] < low) low = data[i];
        if (data[i] > high) high = data[i];
      }
    }
    loudest = Math.max(loudest, high, -low);
    const top = ((1 - high) / 2) * height;
    const bottom = ((1 - low) / 2) * height;
    context.fillRect(column, top, 1, Math.max(1, bottom - top));
  }
  return loudest;
}

async function digest(file) {
  const hash = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
  return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
}

zone.addEventListener('drop', async (event) => {
  event.preventDefault();
  depth = 0;
  zone.classList.remove('dragging');
  const files = Array.from(event.dataTransfer?.files ?? []);
  const described = await Promise.all(files.map(async (file) => ({
    name: file.name, size: file.size, type: file.type, sha256: await digest(file),
  })));
  const song = files[0];
  if (!song) {
    $('finder-hint').textContent = 'Nothing came with that drop: drop an audio file.';
    report({ type: 'finder-drop', files: described });
    return;
  }
  $('finder-name').textContent = song.name;
  try {
    const context = new OfflineAudioContext(1, 1, 44100);
    const buffer = await context.decodeAudioData(await song.arrayBuffer());
    $('finder-length').textContent = formatLength(buffer.duration);
    const peak = drawWaveform(buffer);
    $('finder-hint').textContent = `${song.name}, ${formatLength(buffer.duration)}`;
    report({ type: 'finder-drop', files: described, duration: buffer.duration, peak });
  } catch (error) {
    $('finder-length').textContent = '–';
    $('finder-hint').textContent = `${song.name} is not audio this page can read.`;
    report({ type: 'finder-drop', files: described, error: error.name });
  }
});
