// MediaRecorder for the workspace's pages, in place of WebKitGTK's own for
// audio-only streams. Platform defects it works around (WebKitGTK 2.50,
// GStreamer 1.22):
// - WebKit's recorder records nothing unless the track's settings carry a
//   sample rate (they say 0 unless the page asked for one);
// - it drops the take's end at stop() (the fragment being written, up to a
//   second) and writes some boxes twice (a second ftyp, a moof without its
//   mdat), so decoders stop early;
// - it records only AAC in MP4: WebM and Ogg need GStreamer 1.24.9;
// - Web Audio's bridge from a capture track loses or repeats runs of
//   samples, so no capture through an AudioContext is clean.
// WebKit's own recorder captures every sample, so it stays the source
// (capture.js): run on a clone of the track with a rate set, kept running
// past the page's stop() until the frames reaching that moment are in, and
// read back frame by frame. The take is cut from the capture at the page's
// start() and stop(), and written here as MP4 (the AAC as it came), WebM or
// Ogg (Opus, through WebCodecs). Streams with video, and types of WebKit's
// own, still go to WebKit's recorder.

const NativeMediaRecorder = globalThis.MediaRecorder;
const nativeGetUserMedia = globalThis.MediaDevices?.prototype.getUserMedia;
const CAPTURE_RATE = 48000;
const CAPTURE_WARM_UP_MS = 70;  // a new capture's first three AAC frames at 48 kHz, and a little
const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
const DEFAULT_OPUS_BITRATE = 128000;
const BATCH_SECONDS = 1;       // packets gathered into one fragment, at most
const STOP_WAIT_MS = 4000;     // how long a stop waits for the capture's last frames

// The containers this recorder writes, by the type a page asks for: the
// essence and the codecs each may name.
const CONTAINERS = {
  'audio/mp4': { codecs: ['mp4a', 'mp4a.40', 'mp4a.40.2'], codec: 'aac', type: 'audio/mp4', Writer: Mp4Writer },
  'audio/webm': { codecs: ['opus'], codec: 'opus', type: 'audio/webm;codecs=opus', Writer: WebmWriter },
  'audio/ogg': { codecs: ['opus'], codec: 'opus', type: 'audio/ogg;codecs=opus', Writer: OggWriter },
};

// The container for `type` ('' is MP4, what WebKit records by default), or
// null when this recorder does not write it.
function containerFor(type) {
  const text = String(type).trim().toLowerCase();
  if (text === '') return CONTAINERS['audio/mp4'];
  const [essence, ...params] = text.split(';').map((part) => part.trim());
  const container = Object.hasOwn(CONTAINERS, essence) ? CONTAINERS[essence] : null;
  if (!container) return null;
  const fits = params.every((param) => {
    const [name, value = ''] = param.split('=').map((part) => part.trim());
    if (name !== 'codecs') return false;
    const codecs = value.replace(/^"|"$/g, '').split(',').map((codec) => codec.trim());
    return codecs.every((codec) => container.codecs.includes(codec));
  });
  return fits ? container : null;
}

const isAudioType = (type) => /^\s*audio\//i.test(String(type ?? ''));

class MediaRecorder extends EventTarget {
  #stream;
  #container;
  #bitrate;
  #state = 'inactive';
  #session = null;

  // Audio types are the ones written here: WebKit's recorder claims
  // others (Opus in MP4) and writes noise.
  static isTypeSupported(type) {
    if (containerFor(type) !== null) return true;
    return !isAudioType(type) && NativeMediaRecorder.isTypeSupported(type);
  }

  static [Symbol.hasInstance](value) {
    return value instanceof NativeMediaRecorder || Function.prototype[Symbol.hasInstance].call(this, value);
  }

  constructor(stream, options = {}) {
    if (!(stream instanceof MediaStream)) {
      throw new TypeError("Failed to construct 'MediaRecorder': parameter 1 is not of type 'MediaStream'.");
    }
    const opts = options ?? {};
    const container = containerFor(opts.mimeType ?? '');
    // Video, or a type of WebKit's own: its recorder.
    if (stream.getVideoTracks().length > 0) return new NativeMediaRecorder(stream, opts);
    if (!container) {
      if (isAudioType(opts.mimeType)) throw new DOMException(`The type "${opts.mimeType}" cannot be recorded.`, 'NotSupportedError');
      return new NativeMediaRecorder(stream, opts);
    }
    super();
    this.#stream = stream;
    this.#container = container;
    // A recorder is usually made a moment before its first take.
    const track = stream.getAudioTracks()[0];
    if (track) Capture.warm(track);
    const asked = Number(opts.audioBitsPerSecond ?? opts.bitsPerSecond ?? DEFAULT_OPUS_BITRATE);
    this.#bitrate = Number.isFinite(asked) && asked > 0 ? Math.min(Math.max(Math.round(asked), 6000), 510000) : DEFAULT_OPUS_BITRATE;
  }

  get stream() { return this.#stream; }
  get mimeType() { return this.#container.type; }
  get state() { return this.#state; }
  get audioBitsPerSecond() { return this.#bitrate; }
  get videoBitsPerSecond() { return 0; }
  get audioBitrateMode() { return 'variable'; }

  start(timeslice) {
    if (this.#state !== 'inactive') throw new DOMException('The MediaRecorder is already recording.', 'InvalidStateError');
    const track = this.#stream.getAudioTracks().find((candidate) => candidate.readyState === 'live');
    if (!track) throw new DOMException('The stream has no live audio track.', 'NotSupportedError');
    this.#state = 'recording';
    const slice = Number(timeslice);
    this.#session = new Session(this, track, this.#container, Number.isFinite(slice) && slice > 0 ? Math.max(slice, 10) : 0);
    this.#session.begin();
  }

  stop() {
    if (this.#state === 'inactive') return;
    this.#state = 'inactive';
    this.#session.end();
  }

  pause() {
    if (this.#state === 'inactive') throw new DOMException('The MediaRecorder is not recording.', 'InvalidStateError');
    if (this.#state === 'paused') return;
    this.#state = 'paused';
    this.#session.pause();
    queueMicrotask(() => this.dispatchEvent(new Event('pause')));
  }

  resume() {
    if (this.#state === 'inactive') throw new DOMException('The MediaRecorder is not recording.', 'InvalidStateError');
    if (this.#state === 'recording') return;
    this.#state = 'recording';
    this.#session.resume();
    queueMicrotask(() => this.dispatchEvent(new Event('resume')));
  }

  requestData() {
    if (this.#state === 'inactive') throw new DOMException('The MediaRecorder is not recording.', 'InvalidStateError');
    this.#session.deliver();
  }

  // The session ended by itself (the track ended, or a failure).
  ended() { this.#state = 'inactive'; }
}

for (const type of ['start', 'stop', 'dataavailable', 'pause', 'resume', 'error']) handlerProperty(MediaRecorder.prototype, type);
Object.defineProperty(MediaRecorder.prototype, Symbol.toStringTag, { value: 'MediaRecorder', configurable: true });

// One take, from start() to its stop event: the capture's packets between
// the page's start() and stop(), pauses left out, into the container.
class Session {
  constructor(recorder, track, container, timeslice) {
    this.recorder = recorder;
    this.track = track;
    this.container = container;
    this.timeslice = timeslice;
    this.capture = Capture.for(track, container.codec);
    this.source = container.codec === 'opus' ? this.capture.opus(recorder.audioBitsPerSecond) : this.capture;
    this.pauses = [];          // [from, to) in performance.now() time
    this.batch = [];           // packets not yet written
    this.batchSamples = 0;
    this.written = 0;          // the take's samples written so far
    this.writer = null;
    this.held = null;          // the take so far, when delivered at its end
    this.unsent = [];          // bytes made since the last piece, with a timeslice
    this.headerSent = false;
    this.endAt = null;
    this.finished = false;
    this.failure = null;
    this.headDone = false;     // the head of the take is settled
    this.padded = 0;           // silence at its head, in samples
    this.primers = [];         // the packets just before the take's first
    this.primeSamples = container.codec === 'aac' ? 1024 : 3840;
    this.primed = 0;           // their samples, at the take's head
  }

  begin() {
    this.startedAt = performance.now();
    this.source.join(this);
    this.onTrackEnded = () => { if (this.recorder.state !== 'inactive') this.recorder.stop(); };
    this.track.addEventListener('ended', this.onTrackEnded);
    if (this.timeslice) this.timer = setInterval(() => this.deliver(), this.timeslice);
    queueMicrotask(() => this.recorder.dispatchEvent(new Event('start')));
  }

  // Where the take starts and ends in the capture, and the length it must
  // have. A capture's first frames are its warm-up (silence, then sound
  // that is not yet steady): a take started within them starts after them.
  span() {
    const capture = this.capture;
    const from = Math.max(this.startedAt, capture.startedAt + CAPTURE_WARM_UP_MS);
    const to = this.endAt ?? performance.now();
    let paused = 0;
    for (const [a, b] of this.pauses) paused += Math.max(0, Math.min(b ?? to, to) - Math.max(a, from));
    return {
      from, start: capture.position(from), end: capture.position(to),
      samples: Math.max(0, Math.round(((to - from - paused) / 1000) * this.capture.rate)),
    };
  }

  inPause(position) {
    return this.pauses.some(([a, b]) => position >= this.capture.position(a) && (b === null || position < this.capture.position(b)));
  }

  frames(packets) {
    if (this.finished || this.capture.startedAt === null) return;
    // A track the page stopped sends no ended event.
    if (this.track.readyState === 'ended' && this.endAt === null) this.recorder.stop();
    const { start, end } = this.span();
    for (const packet of packets) {
      const middle = packet.time + packet.duration / 2;
      if (this.inPause(middle)) continue;
      if (middle < start) {
        // What comes just before the take's first packet: a decoder that
        // starts on a packet with nothing before it ramps in (over one AAC
        // frame, or some 80 ms of Opus), so the take starts with these,
        // marked to be skipped (an edit list, Opus' pre-skip).
        this.primers.push(packet);
        while (this.primers.reduce((sum, p) => sum + p.duration, 0) - this.primers[0].duration >= this.primeSamples) this.primers.shift();
        continue;
      }
      if (!this.headDone) {
        this.head(packet);
        this.primed = this.primers.reduce((sum, p) => sum + p.duration, 0);
        for (const primer of this.primers) this.add(primer);
        this.primers = [];
      }
      if (this.endAt !== null && middle >= end) {
        this.complete();
        return;
      }
      this.add(packet);
    }
    if (this.endAt !== null && packets.length && packets[packets.length - 1].time + packets[packets.length - 1].duration >= end) this.complete();
  }

  // A take that started before its capture could give it sound begins
  // with silence for that time, so it is as long as the page recorded,
  // with what came after start() in its place.
  head(first) {
    this.headDone = true;
    const late = Math.round(((this.span().from - this.startedAt) / 1000) * this.capture.rate);
    const silence = this.source.silence;
    if (late < first.duration / 2 || !silence) return;
    this.primers = [];  // silence leads in, not what came before
    for (let i = Math.round(late / first.duration); i > 0; i--) {
      this.add({ time: first.time, duration: first.duration, data: silence });
      this.padded += first.duration;
    }
  }

  add(packet) {
    if (!this.writer) {
      const format = this.source.format();
      this.writer = new this.container.Writer({
        ...format, preSkip: (format.preSkip ?? 0) + this.primed,
        bitrate: this.recorder.audioBitsPerSecond, config: format.config ?? aacConfig(format.rate, format.channels),
      });
    }
    this.batch.push(packet);
    this.batchSamples += packet.duration;
    if (this.batchSamples >= BATCH_SECONDS * this.capture.rate) this.writeBatch();
  }

  writeBatch() {
    if (!this.writer || !this.batch.length) return;
    this.keep(this.writer.fragment(this.batch));
    this.written += this.batchSamples;
    this.batch = [];
    this.batchSamples = 0;
  }

  // A take delivered at its end is held as a Blob as it grows; with a
  // timeslice, the bytes wait for the next piece.
  keep(bytes) {
    if (!bytes.length) return;
    if (this.timeslice) this.unsent.push(bytes);
    else this.held = new Blob(this.held ? [this.held, bytes] : [bytes]);
  }

  pause() { this.pauses.push([performance.now(), null]); }

  resume() {
    const last = this.pauses[this.pauses.length - 1];
    if (last && last[1] === null) last[1] = performance.now();
  }

  // Fires dataavailable with what was made since the last piece.
  deliver() {
    if (this.finished && !this.final) return;
    this.writeBatch();
    const parts = [];
    if (this.writer && !this.headerSent) {
      parts.push(this.writer.header(0, this.primed));
      this.headerSent = true;
    }
    parts.push(...this.unsent.splice(0));
    // requestData() on a take without a timeslice: what it holds so far.
    if (this.held) parts.push(this.held);
    this.held = null;
    if (!parts.length && !this.final) return;
    this.recorder.dispatchEvent(new BlobEvent('dataavailable', { data: new Blob(parts, { type: this.container.type }), timecode: performance.now() }));
  }

  end() {
    this.endAt = performance.now();
    clearInterval(this.timer);
    this.track.removeEventListener('ended', this.onTrackEnded);
    // The frames up to stop() are still on their way (WebKit hands them out
    // a fragment at a time): the capture goes on until they are in.
    if (this.capture.startedAt === null || this.failure) this.complete();
    else this.deadline = setTimeout(() => this.complete(), STOP_WAIT_MS);
  }

  failed(error) {
    if (this.failure || this.finished) return;
    this.failure = error;
    const event = new Event('error');
    event.error = error instanceof DOMException ? error : new DOMException(String(error?.message ?? error), 'UnknownError');
    this.recorder.dispatchEvent(event);
    this.recorder.ended();
    if (this.endAt === null) this.end();
    this.complete();
  }

  complete() {
    if (this.finished) return;
    this.finished = true;
    clearTimeout(this.deadline);
    clearInterval(this.timer);
    this.source.leave(this);
    const { samples } = this.capture.startedAt === null ? { samples: 0 } : this.span();
    const length = Math.min(samples + this.padded, this.written + this.batchSamples - this.primed);
    this.writeBatch();
    if (this.writer) this.keep(this.writer.end(length));
    this.final = true;
    if (this.timeslice) this.deliver();
    else {
      // Whole, its header knows its length, unless requestData() sent one.
      const header = this.writer && !this.headerSent ? [this.writer.header(length, this.primed)] : [];
      const parts = [...header, ...(this.held ? [this.held] : [])];
      this.recorder.dispatchEvent(new BlobEvent('dataavailable', { data: new Blob(parts, { type: this.container.type }), timecode: performance.now() }));
    }
    this.held = null;
    this.recorder.dispatchEvent(new Event('stop'));
  }
}

// An AAC LC AudioSpecificConfig, for a capture that named none.
function aacConfig(rate, channels) {
  const index = Math.max(0, AAC_RATES.indexOf(rate));
  return Uint8Array.from(u16((2 << 11) | (index << 7) | (channels << 3)));
}

// Audio constraints with a sample rate: WebKit's recorder needs one in the
// track's settings, and setting it later, on the clone the capture
// records, makes the source start over, which on a busy machine can stall
// it for good (the page's own track then goes silent too).
function withSampleRate(constraints) {
  if (!constraints || typeof constraints !== 'object' || !constraints.audio) return constraints;
  const audio = constraints.audio === true ? {} : constraints.audio;
  if (typeof audio !== 'object' || 'sampleRate' in audio) return constraints;
  return { ...constraints, audio: { ...audio, sampleRate: { ideal: CAPTURE_RATE } } };
}

if (typeof NativeMediaRecorder === 'function' && typeof nativeGetUserMedia === 'function' &&
    typeof AudioEncoder === 'function' && typeof AudioDecoder === 'function') {
  Object.defineProperty(globalThis, 'MediaRecorder', {
    value: MediaRecorder, writable: true, configurable: true, enumerable: false,
  });
  Object.defineProperty(MediaDevices.prototype, 'getUserMedia', {
    configurable: true, enumerable: true, writable: true,
    value: {
      async getUserMedia(constraints) {
        const stream = await nativeGetUserMedia.call(this, withSampleRate(constraints));
        for (const track of stream.getAudioTracks()) Capture.warm(track);
        return stream;
      },
    }.getUserMedia,
  });
}
