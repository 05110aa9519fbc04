// Where a take's audio comes from: WebKit's own recorder, whose capture
// keeps every sample, run on a clone of the page's track and read back as
// AAC frames, and, for Opus takes, those frames decoded and encoded again.

const CAPTURE_SLICE_MS = 100;  // WebKit hands out a fragment about once a second, whatever this asks
const CAPTURE_STALL_MS = 600;  // its header comes within 100-200 ms, on a loaded machine too
const CAPTURE_RESTARTS = 5;
const WARM_IDLE_MS = 60000;    // a warm capture no take used for this long ends
// A clone shares its track's source: once it has stalled, so have they
// all. After this many, the capture opens the device afresh.
const CAPTURE_FRESH_AFTER = 2;
const KEEP_UP_SECONDS = 2;     // audio waiting for a transcoder, at most
// Opus made from the AAC frames sounds this many samples later than they
// do (WebKit 2.50's decoder and encoder together; measured by correlating
// an MP4 and an Opus take of the same noise).
const TRANSCODE_LAG = 576;

// A capture of one track at one rate, shared by every take recording from
// it: a hundred recorders on one stream run one WebKit recorder.
class Capture {
  static #open = new Map();  // track -> Map(rate -> Capture)

  // The capture of `track` for takes in `codec` ('aac' or 'opus'). A rate
  // the page asked for is kept where the codec has it; Opus takes are
  // always captured at 48 kHz, so a take's samples count at its capture's rate.
  static for(track, codec) {
    const asked = track.getSettings?.().sampleRate;
    const rates = codec === 'opus' ? [48000] : AAC_RATES;
    return Capture.of(track, rates.includes(asked) ? asked : CAPTURE_RATE);
  }

  // Starts capturing a microphone track before any take (when getUserMedia
  // answers, and when a recorder is made for it): a new capture starts
  // with 30 ms of silence and is ready some 70 ms after it was asked for,
  // so a take on a cold capture would lose its first notes. A warm capture
  // is shared by the takes, so each starts at its start() with sound. It
  // ends with the track, or once no take has used it for a while: it costs
  // its encoder's time (about 3 % of a core).
  static warm(track) {
    if (track.readyState !== 'live') return null;
    const capture = Capture.for(track, 'aac');
    if (!capture.keepWarm) track.addEventListener('ended', () => capture.closeIfIdle());
    capture.keepWarm = true;
    capture.warmUntil = performance.now() + WARM_IDLE_MS;
    return capture;
  }

  static of(track, rate) {
    let byRate = Capture.#open.get(track);
    if (!byRate) Capture.#open.set(track, (byRate = new Map()));
    let capture = byRate.get(rate);
    if (!capture) byRate.set(rate, (capture = new Capture(track, rate)));
    return capture;
  }

  constructor(track, rate) {
    this.track = track;
    this.rate = rate;
    this.listeners = new Set();
    this.opusStreams = new Map();  // bitrate -> OpusStream
    this.reader = new Mp4FragmentReader();
    this.reading = Promise.resolve();
    this.startedAt = null;
    this.closed = false;
    this.keepWarm = false;
    this.warmUntil = 0;
    this.silence = null;   // a silent AAC frame, for the head of a take on a cold capture
    this.restarts = 0;
    this.failure = null;
    this.start();
  }

  start() {
    this.open().catch((error) => this.fail(error));
  }

  async open() {
    // WebKit's recorder takes its encoder's rate from the track's settings,
    // which say 0 unless a rate was asked for: then it records nothing.
    const clone = this.restarts >= CAPTURE_FRESH_AFTER ? await freshTrack(this.track, this.rate) : this.track.clone();
    try {
      await clone.applyConstraints({ sampleRate: this.rate });
    } catch {
      // A track that cannot change its rate may still say one.
    }
    if (this.closed) {
      clone.stop();
      return;
    }
    if (!(clone.getSettings?.().sampleRate > 0)) {
      clone.stop();
      throw new DOMException('This audio track cannot be recorded.', 'NotSupportedError');
    }
    this.clone = clone;
    const native = new NativeMediaRecorder(new MediaStream([clone]), { mimeType: 'audio/mp4' });
    this.native = native;
    this.reader = new Mp4FragmentReader();
    native.addEventListener('dataavailable', (event) => { if (this.native === native) this.arrived(event.data); });
    native.addEventListener('error', (event) => {
      if (this.native === native) this.fail(event.error ?? new DOMException('The capture failed.', 'UnknownError'));
    });
    native.start(CAPTURE_SLICE_MS);
    this.startedAt = performance.now();
    // On a loaded machine WebKit's recorder sometimes starts and never
    // hands out a byte (its pipeline stalls as it is set up): one that has
    // not sent its header in time is replaced before any take needs it.
    this.stallTimer = setTimeout(() => { if (this.native === native && !this.reader.rate) this.restart(); }, CAPTURE_STALL_MS);
  }

  restart() {
    if (this.closed) return;
    if (++this.restarts > CAPTURE_RESTARTS) {
      this.fail(new DOMException('The microphone could not be recorded.', 'NotReadableError'));
      return;
    }
    const { native, clone } = this;
    this.native = null;
    if (native.state !== 'inactive') native.stop();
    clone.stop();
    this.start();
  }

  // The capture's sample at `at` (a performance.now() time).
  position(at) {
    return Math.max(0, Math.round(((at - this.startedAt) / 1000) * this.rate));
  }

  // Pieces are read one after another: their bytes must stay in order.
  arrived(blob) {
    if (!blob || blob.size === 0) return;
    this.reading = this.reading.then(async () => {
      if (this.closed) return;
      const frames = this.reader.push(new Uint8Array(await blob.arrayBuffer()));
      if (this.reader.rate) this.makeSilence();
      if (frames.length) for (const listener of [...this.listeners]) listener.frames(frames, this);
      // A track the page stopped sends no ended event.
      if (this.track.readyState === 'ended' || performance.now() > this.warmUntil) this.closeIfIdle();
    }).catch((error) => this.fail(error));
  }

  format() {
    const { rate, channels, config } = this.reader;
    return { rate: rate || this.rate, channels: channels || 1, config };
  }

  // A frame of silence in the capture's format, made once by WebCodecs'
  // AAC encoder (the same encoder as WebKit's): the third frame of zeros,
  // past the encoder's start.
  makeSilence() {
    if (this.silence || this.makingSilence) return;
    this.makingSilence = true;
    const { rate, channels } = this.format();
    const frames = [];
    try {
      const encoder = new AudioEncoder({
        output: (chunk) => {
          const data = new Uint8Array(chunk.byteLength);
          chunk.copyTo(data);
          frames.push(data);
          if (frames.length === 3) this.silence = frames[2];
        },
        error: () => {},
      });
      encoder.configure({ codec: 'mp4a.40.2', sampleRate: rate, numberOfChannels: channels, bitrate: 64000 });
      for (let i = 0; i < 5; i++) {
        const zeros = new AudioData({ format: 'f32-planar', sampleRate: rate, numberOfFrames: 1024, numberOfChannels: channels,
          timestamp: Math.round((i * 1024 * 1e6) / rate), data: new Float32Array(1024 * channels) });
        encoder.encode(zeros);
        zeros.close();
      }
      encoder.flush().then(() => encoder.close(), () => {});
    } catch {
      // No silence: a take on a cold capture starts late instead.
    }
  }

  opus(bitrate) {
    let stream = this.opusStreams.get(bitrate);
    if (!stream) this.opusStreams.set(bitrate, (stream = new OpusStream(this, bitrate)));
    return stream;
  }

  join(listener) {
    this.listeners.add(listener);
    if (this.failure) queueMicrotask(() => listener.failed(this.failure));
  }

  leave(listener) {
    this.listeners.delete(listener);
    this.warmUntil = performance.now() + WARM_IDLE_MS;  // the next take may come soon
    if (!this.keepWarm || this.track.readyState === 'ended') this.closeIfIdle();
  }

  closeIfIdle() {
    if (this.listeners.size === 0) this.close();
  }

  fail(error) {
    if (this.failure || this.closed) return;
    this.failure = error;
    for (const listener of [...this.listeners]) listener.failed(error);
    this.close();  // the next take tries a capture of its own
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.stallTimer);
    const byRate = Capture.#open.get(this.track);
    if (byRate?.get(this.rate) === this) byRate.delete(this.rate);
    if (byRate?.size === 0) Capture.#open.delete(this.track);
    if (this.native && this.native.state !== 'inactive') this.native.stop();
    this.native = null;
    this.clone?.stop();
  }
}

// Opus from a capture's AAC frames: WebCodecs' AudioDecoder, then its
// AudioEncoder. Shared by the Opus takes of one capture at one bitrate.
class OpusStream {
  constructor(capture, bitrate) {
    this.capture = capture;
    this.bitrate = bitrate;
    this.listeners = new Set();
    this.decoder = null;
    this.encoder = null;
    this.time = null;      // the next packet's place in the capture, in samples
    this.preSkip = 312;    // libopus' look-ahead at 48 kHz, unless the encoder says
    this.channels = 1;
    this.failure = null;
  }

  join(listener) {
    if (this.listeners.size === 0) this.capture.join(this);
    this.listeners.add(listener);
    if (this.failure) queueMicrotask(() => listener.failed(this.failure));
  }

  leave(listener) {
    this.listeners.delete(listener);
    if (this.listeners.size > 0) return;
    this.capture.opusStreams.delete(this.bitrate);
    for (const codec of [this.decoder, this.encoder]) if (codec && codec.state !== 'closed') codec.close();
    this.capture.leave(this);
  }

  format() {
    return { rate: 48000, channels: this.channels, preSkip: this.preSkip };
  }

  // 20 ms of silence: a CELT packet whose one frame is empty, which
  // decoders play as silence.
  get silence() {
    return Uint8Array.of(this.channels === 2 ? 0xfc : 0xf8);
  }

  setUp() {
    const { rate, channels, config } = this.capture.format();
    this.channels = channels;
    this.decoder = new AudioDecoder({
      output: (audio) => this.decoded(audio),
      error: (error) => this.failed(error),
    });
    this.decoder.configure({ codec: 'mp4a.40.2', sampleRate: rate, numberOfChannels: channels, ...(config ? { description: config } : {}) });
    this.encoder = new AudioEncoder({
      output: (chunk, metadata) => this.encoded(chunk, metadata),
      error: (error) => this.failed(error),
    });
    this.encoder.configure({ codec: 'opus', sampleRate: 48000, numberOfChannels: channels, bitrate: this.bitrate });
  }

  frames(frames, capture) {
    if (this.failure) return;
    try {
      if (!this.decoder) this.setUp();
      for (const frame of frames) {
        this.decoder.decode(new EncodedAudioChunk({
          type: 'key', timestamp: Math.round((frame.time / capture.rate) * 1e6),
          duration: Math.round((frame.duration / capture.rate) * 1e6), data: frame.data,
        }));
      }
    } catch (error) {
      this.failed(error);
      return;
    }
    // A transcoder that falls behind stops the takes rather than growing.
    const waiting = (this.decoder.decodeQueueSize + this.encoder.encodeQueueSize) * 1024;
    if (waiting > KEEP_UP_SECONDS * capture.rate) {
      this.failed(new DOMException('The recorder could not keep up with the audio.', 'UnknownError'));
    }
  }

  decoded(audio) {
    try {
      if (this.time === null) this.time = Math.round((audio.timestamp / 1e6) * 48000) - TRANSCODE_LAG;
      if (!this.failure) this.encoder.encode(audio);
    } catch (error) {
      this.failed(error);
    } finally {
      audio.close();
    }
  }

  encoded(chunk, metadata) {
    const description = metadata?.decoderConfig?.description;
    if (description) {
      const head = new Uint8Array(description instanceof ArrayBuffer ? description : description.buffer ?? description);
      if (head.length >= 12 && String.fromCharCode(...head.subarray(0, 8)) === 'OpusHead') {
        // WebKit's encoder writes two channels for a mono input: its header says which.
        this.channels = head[9];
        this.preSkip = head[10] | (head[11] << 8);
      }
    }
    const data = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    // WebKit reports the input's duration (1024 samples) for every packet,
    // while Opus packets hold 2.5 to 120 ms: the packet says.
    const duration = opusPacketSamples(data);
    const packet = { time: this.time, duration, data };
    this.time += duration;
    for (const listener of [...this.listeners]) listener.frames([packet], this);
  }

  failed(error) {
    if (this.failure) return;
    this.failure = error;
    for (const listener of [...this.listeners]) listener.failed(error);
  }
}

// The samples in an Opus packet at 48 kHz, from its table-of-contents byte.
function opusPacketSamples(packet) {
  if (!packet.length) return 0;
  const config = packet[0] >> 3;
  const frameSamples = config < 12 ? [480, 960, 1920, 2880][config % 4]
    : config < 16 ? [480, 960][config % 2] : [120, 240, 480, 960][config % 4];
  const code = packet[0] & 3;
  const frames = code === 0 ? 1 : code === 3 ? (packet[1] ?? 0) & 0x3f : 2;
  return frames * frameSamples;
}

// A track of its own on the same microphone, with the page's voice
// processing and the capture's rate: a new source, where the page's has
// stalled.
async function freshTrack(track, rate) {
  const settings = track.getSettings?.() ?? {};
  const stream = await nativeGetUserMedia.call(navigator.mediaDevices, {
    audio: {
      ...(settings.deviceId ? { deviceId: { exact: settings.deviceId } } : {}),
      echoCancellation: settings.echoCancellation ?? true, sampleRate: rate,
    },
  });
  return stream.getAudioTracks()[0];
}
