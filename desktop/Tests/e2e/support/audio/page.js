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

let stream = null;
async function record({ name, seconds, timeslice, options, constraints }) {
  const use = constraints ? await navigator.mediaDevices.getUserMedia({ audio: constraints })
    : (stream ??= await navigator.mediaDevices.getUserMedia({ audio: true }));
  const recorder = options ? new MediaRecorder(use, options) : new MediaRecorder(use);
  const chunks = [];
  const result = { mimeType: recorder.mimeType, chunkSizes: [], errors: [], events: [] };
  recorder.addEventListener('dataavailable', (event) => {
    chunks.push(event.data);
    result.chunkSizes.push(event.data.size);
  });
  recorder.addEventListener('error', (event) => result.errors.push(String(event.error ?? event)));
  for (const type of ['start', 'stop']) recorder.addEventListener(type, () => result.events.push(type));
  const stopped = new Promise((resolve) => recorder.addEventListener('stop', resolve));
  if (timeslice) recorder.start(timeslice);
  else recorder.start();
  // The recording runs from here: start() returns once it is set up.
  const started = performance.now();
  result.stateWhileRecording = recorder.state;
  await sleep(seconds * 1000);
  recorder.stop();
  result.recordedSeconds = (performance.now() - started) / 1000;
  await stopped;
  result.stateAfter = recorder.state;
  result.settings = use.getAudioTracks()[0].getSettings();
  if (constraints) use.getTracks().forEach((track) => track.stop());
  const blob = new Blob(chunks, { type: recorder.mimeType });
  result.size = blob.size;
  await send(`${name}.mp4`, blob);
  return result;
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

const STEPS = { autoplay, formats, record, notify };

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
