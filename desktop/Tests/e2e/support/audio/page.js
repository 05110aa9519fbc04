// Runs the plan the test gave (GET /plan) as a page written for WebKit on
// another platform would: no user gesture, MediaRecorder with default
// options, new Notification(). Sends each finding to /result.
const send = (name, body) => fetch(`/result?name=${encodeURIComponent(name)}`, { method: 'POST', body });
const report = (name, value) => send(`${name}.json`, JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function autoplay({ file }) {
  const context = new AudioContext();
  const at0 = context.state;
  await sleep(300);
  const audio = new Audio(`/${file}`);
  let played;
  try {
    await audio.play();
    played = 'playing';
  } catch (error) {
    played = error.name;
  }
  audio.pause();
  const result = { contextAtOnce: at0, contextLater: context.state, play: played };
  context.close();
  return result;
}

async function formats({ files }) {
  const found = [];
  for (const [file, type] of files) {
    const audio = new Audio();
    const entry = { file, type, canPlayType: audio.canPlayType(type) };
    audio.src = `/${file}`;
    entry.result = await new Promise((resolve) => {
      audio.onended = () => resolve('ended');
      audio.onerror = () => resolve(`error ${audio.error?.code}`);
      setTimeout(() => resolve('timeout'), 8000);
      audio.play().catch((error) => resolve(`refused: ${error.name}`));
    });
    entry.duration = audio.duration;
    found.push(entry);
  }
  return found;
}

// A page's main thread at work, as one drawing waveforms is: 150 ms of
// every 250 ms, until stopped.
function busyFor(busy) {
  let on = Boolean(busy);
  const work = () => {
    if (!on) return;
    const until = performance.now() + 150;
    while (performance.now() < until);
    setTimeout(work, 100);
  };
  work();
  return () => { on = false; };
}

const streams = new Map();
// One stream for each set of constraints, opened once, as a page keeps its
// microphone open between takes.
// A new microphone stream waits 1.5 s: the test's source (a PulseAudio
// monitor) adjusts its timing for a new client over about a second, and
// its tone jumps meanwhile, for every client.
async function streamFor(constraints) {
  const key = JSON.stringify(constraints ?? true);
  if (!streams.has(key)) {
    streams.set(key, await navigator.mediaDevices.getUserMedia({ audio: constraints ?? true }));
    await sleep(1500);
  }
  return streams.get(key);
}

// A take of `seconds` of recording; with `pause: [after, for]`, paused
// `after` seconds in, for `for` seconds (not counted in `seconds`).
async function record({ name, seconds, timeslice, options, constraints, busy, playback, pause, requestDataAt, count = 1, warmMs = 300 }) {
  const use = await streamFor(constraints);
  // A person presses record a moment after the microphone opened.
  await sleep(warmMs);
  const recorders = Array.from({ length: count }, () => (options ? new MediaRecorder(use, options) : new MediaRecorder(use)));
  const recorder = recorders[0];
  const chunks = [];
  const result = { mimeType: recorder.mimeType, chunkSizes: [], chunkTimes: [], errors: [], events: [] };
  recorder.addEventListener('dataavailable', (event) => {
    chunks.push(event.data);
    result.chunkSizes.push(event.data.size);
    result.chunkTimes.push((performance.now() - started) / 1000);
  });
  for (const other of recorders) other.addEventListener('error', (event) => result.errors.push(String(event.error ?? event)));
  for (const type of ['start', 'pause', 'resume', 'stop']) recorder.addEventListener(type, () => result.events.push(type));
  const stopped = recorders.map((one) => new Promise((resolve) => one.addEventListener('stop', () => resolve(performance.now()))));
  const idle = busyFor(busy);
  for (const one of recorders) {
    if (timeslice) one.start(timeslice);
    else one.start();
  }
  // The recording runs from here: start() returns once it is set up.
  const started = performance.now();
  result.startedWall = Date.now();
  result.stateWhileRecording = recorder.state;
  let paused = 0;
  if (pause) {
    await sleep(pause[0] * 1000);
    const from = performance.now();
    recorder.pause();
    result.stateWhilePaused = recorder.state;
    await sleep(pause[1] * 1000);
    recorder.resume();
    paused = performance.now() - from;
    await sleep((seconds - pause[0]) * 1000);
  } else if (requestDataAt) {
    await sleep(requestDataAt * 1000);
    recorder.requestData();
    await sleep((seconds - requestDataAt) * 1000);
  } else await sleep(seconds * 1000);
  const stopAt = performance.now();
  result.stoppedWall = Date.now();
  for (const one of recorders) one.stop();
  result.recordedSeconds = (performance.now() - started - paused) / 1000;
  const stops = await Promise.all(stopped);
  idle();
  result.stopSeconds = Math.max(...stops.map((at) => (at - stopAt) / 1000));
  result.stateAfter = recorder.state;
  result.settings = use.getAudioTracks()[0].getSettings();
  result.capabilities = use.getAudioTracks()[0].getCapabilities?.() ?? null;
  const blob = new Blob(chunks, { type: recorder.mimeType });
  result.size = blob.size;
  if (playback) result.playback = await play(blob);
  await send(`${name}.take`, blob);
  return result;
}

// Plays a take in the page: how long the element says it is, and whether
// it plays to its end.
async function play(blob) {
  const url = URL.createObjectURL(blob);
  const audio = new Audio(url);
  const found = await new Promise((resolve) => {
    audio.onended = () => resolve('ended');
    audio.onerror = () => resolve(`error ${audio.error?.code}`);
    setTimeout(() => resolve('timeout'), 15000);
    audio.play().catch((error) => resolve(`refused: ${error.name}`));
  });
  URL.revokeObjectURL(url);
  return { result: found, duration: audio.duration };
}

async function types({ list }) {
  return Object.fromEntries(list.map((type) => [type, MediaRecorder.isTypeSupported(type)]));
}

async function notify({ title, body }) {
  const result = { permission: Notification.permission, asked: await Notification.requestPermission() };
  const notification = new Notification(title, { body });
  result.title = notification.title;
  result.body = notification.body;
  notification.onclick = () => report(`click-${title}`, { clicked: true, title: notification.title });
  await new Promise((resolve) => {
    notification.onshow = () => resolve(result.shown = 'show');
    notification.onerror = () => resolve(result.shown = 'error');
  });
  return result;
}

const STEPS = { autoplay, formats, record, notify, types };

addEventListener('DOMContentLoaded', async () => {
  const plan = await (await fetch('/plan')).json();
  for (const step of plan) {
    try {
      await report(step.name, await STEPS[step.kind](step));
    } catch (error) {
      await report(step.name, { failed: `${error.name}: ${error.message}` });
    }
  }
  await report('done', { done: true });
});
