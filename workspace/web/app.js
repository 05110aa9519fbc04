// The demo workspace: one page, one view per studio path, switched with the
// History API. What the desktop host does to the page (a navigation request,
// a file choice, a microphone answer) is shown here and reported to the
// local service's event log, where a person or a test can read it back.

const VIEWS = new Map([
  ['/', {
    title: 'Your audio workspace',
    lead: 'Everything you record, train and generate stays on this computer.',
    steps: ['Pick a studio from the list.', 'Open a recent session.', 'Check the desktop host with the tools on the right.'],
  }],
  ['/sessions', {
    title: 'Sessions',
    lead: 'Your recent sessions, newest first.',
    steps: ['Reopen a session where you left it.', 'Rename or archive old takes.'],
  }],
  ['/plugin-voice', {
    title: 'Plugin voice',
    lead: 'Use a trained voice inside your audio software.',
    steps: ['Choose a voice model.', 'Connect the plugin to this workspace.'],
  }],
  ['/app/train', {
    title: 'Train a voice',
    lead: 'Teach the workspace a voice from a few minutes of clean recordings.',
    steps: ['Add dry vocal takes.', 'Trim silence and noise.', 'Start training and follow its progress.'],
  }],
  ['/app/generate', {
    title: 'Generate',
    lead: 'Turn a reference vocal into a trained voice.',
    steps: ['Choose a voice model.', 'Drop in a vocal take.', 'Render and compare.'],
  }],
  ['/app/vocal-processor', {
    title: 'Vocal processor',
    lead: 'Clean up, de-ess and compress a vocal in one pass.',
    steps: ['Load a vocal.', 'Pick a preset.', 'Export the processed take.'],
  }],
  ['/app/pitch-control', {
    title: 'Pitch control',
    lead: 'Correct or reshape the pitch of a vocal, note by note.',
    steps: ['Load a vocal.', 'Set the key and the correction strength.', 'Nudge single notes by hand.'],
  }],
  ['/app/choir-studio', {
    title: 'Choir studio',
    lead: 'Stack harmonies from a single vocal line.',
    steps: ['Load a lead vocal.', 'Choose voices and intervals.', 'Balance the mix.'],
  }],
  ['/app/song-generator', {
    title: 'Song generator',
    lead: 'Sketch a full song from a prompt and a voice.',
    steps: ['Describe the song.', 'Pick a voice.', 'Generate and keep the best sketch.'],
  }],
  ['/app/drum-samples', {
    title: 'Drum samples',
    lead: 'Browse and shape one-shot drum sounds.',
    steps: ['Audition kits.', 'Tune and trim hits.', 'Drag samples into a session.'],
  }],
  ['/app/lyric-swap', {
    title: 'Lyric swap',
    lead: 'Replace words in a sung line while keeping the melody.',
    steps: ['Load a vocal.', 'Edit the lyric text.', 'Render the new line.'],
  }],
  ['/app/stem-splitter', {
    title: 'Stem splitter',
    lead: 'Split a mixed song into vocals, drums, bass and the rest.',
    steps: ['Load a song.', 'Choose the stems you need.', 'Export them as separate files.'],
  }],
  ['/app/song-to-midi', {
    title: 'Song to MIDI',
    lead: 'Transcribe melodies and chords into MIDI notes.',
    steps: ['Load a recording.', 'Pick the part to transcribe.', 'Export the MIDI file.'],
  }],
  ['/app/slop-machine', {
    title: 'Slop machine',
    lead: 'Throw random ideas together and keep the happy accidents.',
    steps: ['Pick a few ingredients.', 'Pull the lever.', 'Save what sounds good.'],
  }],
  ['/app/key-bpm-finder', {
    title: 'Key and BPM finder',
    lead: 'Find the key and tempo of any recording.',
    steps: ['Drop in a song.', 'Read the key, the scale and the tempo.'],
  }],
  ['/app/lyrics-transcriber', {
    title: 'Lyrics transcriber',
    lead: 'Write down the words of a sung vocal.',
    steps: ['Load a vocal.', 'Review the transcript line by line.', 'Export it as text.'],
  }],
]);

const $ = (id) => document.getElementById(id);

// Reports go to the service that served this page; a failed report must never
// disturb the page itself.
export function report(event) {
  return fetch('/api/events', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...event, page: location.pathname }),
    keepalive: true,
  }).catch(() => {});
}

let currentPath = null;

function showView(path, { push, via }) {
  const view = VIEWS.get(path);
  const previous = currentPath;
  currentPath = path;
  if (push && location.pathname !== path) history.pushState({ path }, '', path);

  if (view) {
    $('view-title').textContent = view.title;
    $('view-lead').textContent = view.lead;
    $('view-steps').replaceChildren(...view.steps.map((step) => {
      const item = document.createElement('li');
      item.textContent = step;
      return item;
    }));
    document.title = `${view.title} · Marovel`;
  } else {
    $('view-title').textContent = 'No such studio';
    $('view-lead').textContent = `There is no studio at ${path}.`;
    $('view-steps').replaceChildren();
    document.title = 'Marovel';
  }
  $('view-path').textContent = path;
  $('train-tools').hidden = path !== '/app/train';
  for (const link of document.querySelectorAll('a[data-view]')) {
    if (link.getAttribute('href') === path) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  if (via !== 'load') $('view-title').focus({ preventScroll: true });
  window.dispatchEvent(new CustomEvent('workspace:view', { detail: path }));
  report({ type: 'view', path, from: previous, via });
}

// --- navigation ------------------------------------------------------------

document.addEventListener('click', (event) => {
  const link = event.target.closest('a[data-view]');
  if (!link || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  showView(link.getAttribute('href'), { push: true, via: 'link' });
});

window.addEventListener('popstate', () => showView(location.pathname, { push: false, via: 'history' }));

// The desktop host asks the page to switch views in place; taking the request
// over (preventDefault) tells the host not to reload the page.
window.addEventListener('marovel:navigate', (event) => {
  const path = event.detail;
  const handled = typeof path === 'string' && VIEWS.has(path);
  const from = currentPath;
  if (handled) {
    event.preventDefault();
    showView(path, { push: true, via: 'marovel:navigate' });
    $('switch-note').textContent = `Switched here in place from ${from} at the desktop's request.`;
  }
  report({ type: 'navigate', detail: path, handled, from, cancelable: event.cancelable });
});

// --- files -----------------------------------------------------------------

function describeFiles(files) {
  if (files.length === 0) return 'Nothing chosen.';
  const names = Array.from(files, (file) => `${file.name} (${file.size} bytes)`);
  return `${files.length === 1 ? 'Chosen' : `${files.length} chosen`}: ${names.join(', ')}`;
}

for (const [inputId, kind] of [['single-file', 'single'], ['multiple-files', 'multiple']]) {
  const input = $(inputId);
  const result = $(`${inputId}-result`);
  input.addEventListener('change', () => {
    result.textContent = describeFiles(input.files);
    report({
      type: 'files',
      input: kind,
      names: Array.from(input.files, (file) => file.name),
      sizes: Array.from(input.files, (file) => file.size),
    });
  });
  input.addEventListener('cancel', () => {
    result.textContent = 'The choice was cancelled.';
    report({ type: 'files', input: kind, cancelled: true });
  });
}

// --- microphone ------------------------------------------------------------

$('mic-test').addEventListener('click', async () => {
  const result = $('mic-result');
  if (!navigator.mediaDevices?.getUserMedia) {
    result.textContent = 'This page cannot ask for the microphone here.';
    report({ type: 'media', result: 'unavailable' });
    return;
  }
  result.textContent = 'Asking for the microphone…';
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const labels = stream.getAudioTracks().map((track) => track.label || 'a microphone');
    stream.getTracks().forEach((track) => track.stop());
    result.textContent = `Allowed: ${labels.join(', ')}.`;
    report({ type: 'media', result: 'granted', tracks: labels });
  } catch (error) {
    result.textContent = `getUserMedia answered ${error.name}: ${error.message}`;
    report({ type: 'media', result: 'refused', name: error.name, message: error.message });
  }
});

// --- Train a voice: a take, its playback, a training run --------------------

// A take is recorded as the workspace would on any platform: MediaRecorder
// with its default options.
let recorder = null;
let takeUrl = null;
let takeEnded = 0;

$('take-record').addEventListener('click', async () => {
  const button = $('take-record');
  const result = $('take-result');
  if (recorder) {
    // The take ends here; its last audio may come a moment later.
    takeEnded = performance.now();
    recorder.stop();
    return;
  }
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const chunks = [];
    recorder = new MediaRecorder(stream);
    let started = performance.now();
    recorder.addEventListener('dataavailable', (event) => chunks.push(event.data));
    recorder.addEventListener('error', (event) => {
      result.textContent = `The recorder failed: ${event.error?.message ?? 'no reason given'}`;
      report({ type: 'take', result: 'error', message: String(event.error?.message ?? '') });
    });
    recorder.addEventListener('stop', () => {
      const seconds = ((takeEnded || performance.now()) - started) / 1000;
      takeEnded = 0;
      stream.getTracks().forEach((track) => track.stop());
      const take = new Blob(chunks, { type: recorder.mimeType });
      const mimeType = recorder.mimeType;
      recorder = null;
      button.textContent = 'Record a take';
      if (takeUrl) URL.revokeObjectURL(takeUrl);
      takeUrl = URL.createObjectURL(take);
      $('take-player').src = takeUrl;
      $('take-player').hidden = false;
      $('take-play').disabled = take.size === 0;
      result.textContent = `A take of ${seconds.toFixed(1)} s (${mimeType}, ${take.size} bytes).`;
      report({ type: 'take', result: 'recorded', mimeType, size: take.size, seconds });
    });
    recorder.start();
    started = performance.now();  // start() returns once the recording runs
    button.textContent = 'Stop recording';
    result.textContent = 'Recording…';
    report({ type: 'take', result: 'recording' });
  } catch (error) {
    recorder = null;
    result.textContent = `Could not record: ${error.name}: ${error.message}`;
    report({ type: 'take', result: 'refused', name: error.name, message: error.message });
  }
});

$('take-play').addEventListener('click', async () => {
  const player = $('take-player');
  player.currentTime = 0;
  try {
    await player.play();
    report({ type: 'playback', result: 'playing' });
  } catch (error) {
    report({ type: 'playback', result: 'refused', name: error.name });
  }
});
$('take-player').addEventListener('ended', () => {
  report({ type: 'playback', result: 'ended', seconds: $('take-player').duration });
});

// A pretend training run: a few seconds of progress, then a desktop
// notification if asked for; clicking it brings the workspace back.
const TRAINING_STEPS = 5;
$('training-start').addEventListener('click', async () => {
  const button = $('training-start');
  const result = $('training-result');
  const notify = $('training-notify').checked;
  button.disabled = true;
  const permission = notify ? await Notification.requestPermission() : 'not asked';
  for (let step = 1; step <= TRAINING_STEPS; step++) {
    result.textContent = `Training… ${Math.round((step / TRAINING_STEPS) * 100)} %`;
    await new Promise((resolve) => setTimeout(resolve, 600));
  }
  result.textContent = 'Training finished: your voice is ready.';
  button.disabled = false;
  let notified = false;
  if (notify && permission === 'granted') {
    const notification = new Notification('Training finished', { body: 'Your voice is ready to use.' });
    notified = true;
    notification.addEventListener('click', () => {
      result.textContent = 'Training finished: you came back from the notification.';
      report({ type: 'training', result: 'notification-clicked' });
    });
  }
  report({ type: 'training', result: 'finished', permission, notified });
});

// --- start -----------------------------------------------------------------

// Where the host's controls are drawn, so a test driving real pointer clicks
// can find them.
function layout() {
  const controls = {};
  for (const id of ['outside-link', 'new-window-link', 'download-link', 'attachment-link',
    'single-file', 'multiple-files', 'mic-test', 'take-record', 'take-play', 'training-start']) {
    // The first line box: a link that wraps is clicked on its first line.
    const box = $(id).getClientRects()[0] ?? $(id).getBoundingClientRect();
    controls[id] = { x: box.x, y: box.y, width: box.width, height: box.height };
  }
  return { viewport: { width: innerWidth, height: innerHeight, scale: devicePixelRatio }, controls };
}

showView(location.pathname, { push: false, via: 'load' });
report({ type: 'ready', path: location.pathname, ...layout() });
