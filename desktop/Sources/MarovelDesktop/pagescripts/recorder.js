// Audio recording for the workspace's pages.
//
// WebKitGTK 2.50's own MediaRecorder cannot record audio on Debian 12:
// - it builds its encoder's input from the capture track's settings, whose
//   sampleRate is 0 unless the page asked for one, so the encoding bin
//   offers no pad and the recording is one empty chunk, with no error;
// - with a sample rate it cuts the recording short (the last pieces are
//   dropped at stop(), 2.5 s came out as 0.19 to 1.96 s) and delivers some
//   boxes twice (two ftyp, a repeated moof), so decoders stop early;
// - it ignores the timeslice: everything arrives at stop().
// No package, GStreamer rank, setting or environment variable of the
// platform changes this, while Web Audio capture and WebCodecs' AAC encoder
// work. So for audio-only streams this recorder takes its place: PCM from
// the stream through Web Audio, AAC from WebCodecs' AudioEncoder, and
// fragmented MP4 ("audio/mp4", what a page written for WebKit on other
// platforms records by default) written here. Streams with video, and types
// other than audio/mp4, still go to WebKit's own recorder. Remove this once
// WebKit's recorder passes the recording test (desktop/Tests/e2e).
//
// The capture uses a ScriptProcessorNode, not an AudioWorklet: a worklet's
// module is subject to the page's Content-Security-Policy (script-src 'self'
// refuses a blob: module), a script processor is not.
(() => {
  'use strict';
  const Native = globalThis.MediaRecorder;
  if (typeof Native !== 'function' || typeof AudioEncoder !== 'function' ||
      typeof AudioData !== 'function' || typeof AudioContext !== 'function') return;

  const RATE = 48000;             // the capture rate when the page asked for none
  const FRAME = 1024;             // samples in one AAC frame
  const BUFFER = 1024;            // samples per script processor callback
  const HOLD_SECONDS = 0.5;       // kept unencoded: stop() may cut it
  const DEFAULT_BITRATE = 128000;
  const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

  // audio/mp4 with no codecs or AAC's; parameters in any case and spacing.
  function isOurType(type) {
    const text = String(type).trim().toLowerCase();
    if (text === '') return true;
    const [essence, ...params] = text.split(';').map((part) => part.trim());
    if (essence !== 'audio/mp4') return false;
    return params.every((param) => {
      const [name, value = ''] = param.split('=').map((part) => part.trim());
      if (name !== 'codecs') return false;
      const codecs = value.replace(/^"|"$/g, '').split(',').map((codec) => codec.trim());
      return codecs.every((codec) => codec === 'mp4a' || codec === 'mp4a.40.2' || codec === 'mp4a.40');
    });
  }

  // --- MP4 boxes -------------------------------------------------------------

  const u8 = (n) => [n & 255];
  const u16 = (n) => [(n >>> 8) & 255, n & 255];
  const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  const u64 = (n) => [...u32(Math.floor(n / 2 ** 32)), ...u32(n >>> 0)];
  const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0));

  function concat(parts) {
    let length = 0;
    for (const part of parts) length += part.length;
    const out = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  function box(type, ...parts) {
    const body = concat(parts.map((part) => (part instanceof Uint8Array ? part : Uint8Array.from(part))));
    return concat([Uint8Array.from([...u32(body.length + 8), ...ascii(type)]), body]);
  }
  const fullBox = (type, version, flags, ...parts) => box(type, [version, (flags >>> 16) & 255, (flags >>> 8) & 255, flags & 255], ...parts);

  // An MPEG-4 descriptor with its length in the four-byte form.
  const descriptor = (tag, bytes) => [tag, 0x80, 0x80, 0x80, bytes.length & 0x7f, ...bytes];

  function audioSpecificConfig(rate, channels) {
    const index = AAC_RATES.indexOf(rate);
    return Uint8Array.from(u16((2 << 11) | (index << 7) | (channels << 3)));  // AAC LC
  }

  // `samples`: the recording's length when it is known (a recording that is
  // delivered in one piece), else 0. With a length, an edit list says where
  // the last frame's padding starts. WebKit's AAC encoder (GStreamer's
  // voaacenc) has no delay at the start: one frame out per 1024 samples in.
  function initSegment({ rate, channels, config, bitrate, samples }) {
    const matrix = [...u32(0x10000), ...u32(0), ...u32(0), ...u32(0), ...u32(0x10000), ...u32(0), ...u32(0), ...u32(0), ...u32(0x40000000)];
    const esds = fullBox('esds', 0, 0, descriptor(0x03, [
      ...u16(1), 0,
      ...descriptor(0x04, [0x40, 0x15, 0, 0, 0, ...u32(bitrate), ...u32(bitrate), ...descriptor(0x05, Array.from(config))]),
      ...descriptor(0x06, [0x02]),
    ]));
    const mp4a = box('mp4a', [0, 0, 0, 0, 0, 0, ...u16(1), ...u32(0), ...u32(0), ...u16(channels), ...u16(16), ...u16(0), ...u16(0), ...u32(rate * 65536)], esds);
    const empty = (type) => fullBox(type, 0, 0, u32(0));
    const stbl = box('stbl', fullBox('stsd', 0, 0, u32(1), mp4a), empty('stts'), empty('stsc'), fullBox('stsz', 0, 0, u32(0), u32(0)), empty('stco'));
    const minf = box('minf', fullBox('smhd', 0, 0, u16(0), u16(0)), box('dinf', fullBox('dref', 0, 0, u32(1), fullBox('url ', 0, 1))), stbl);
    const mdia = box('mdia',
      fullBox('mdhd', 0, 0, u32(0), u32(0), u32(rate), u32(0), u16(0x55c4), u16(0)),
      fullBox('hdlr', 0, 0, u32(0), ascii('soun'), u32(0), u32(0), u32(0), [...ascii('SoundHandler'), 0]),
      minf);
    const edts = samples ? [box('edts', fullBox('elst', 0, 0, u32(1), u32(samples), u32(0), u16(1), u16(0)))] : [];
    const trak = box('trak',
      fullBox('tkhd', 0, 3, u32(0), u32(0), u32(1), u32(0), u32(samples), u32(0), u32(0), u16(0), u16(0), u16(0x0100), u16(0), matrix, u32(0), u32(0)),
      ...edts, mdia);
    const moov = box('moov',
      fullBox('mvhd', 0, 0, u32(0), u32(0), u32(rate), u32(samples), u32(0x10000), u16(0x0100), u16(0), u32(0), u32(0), matrix, new Array(24).fill(0), u32(2)),
      trak,
      box('mvex', fullBox('trex', 0, 0, u32(1), u32(1), u32(FRAME), u32(0), u32(0))));
    const ftyp = box('ftyp', ascii('iso5'), u32(512), ascii('iso5'), ascii('iso6'), ascii('mp41'), ascii('M4A '));
    return concat([ftyp, moov]);
  }

  // One movie fragment holding `frames` (AAC frames of FRAME samples each).
  function fragment(sequence, firstSample, frames) {
    const trun = (offset) => fullBox('trun', 0, 0x000301, u32(frames.length), u32(offset),
      frames.flatMap((frame) => [...u32(FRAME), ...u32(frame.length)]));
    const moofOf = (offset) => box('moof',
      fullBox('mfhd', 0, 0, u32(sequence)),
      box('traf', fullBox('tfhd', 0, 0x020000, u32(1)), fullBox('tfdt', 1, 0, u64(firstSample)), trun(offset)));
    const size = moofOf(0).length;
    return concat([moofOf(size + 8), box('mdat', concat(frames))]);
  }

  // --- the recorder ----------------------------------------------------------

  const handlers = new WeakMap();
  function handlerProperty(target, type) {
    Object.defineProperty(target, `on${type}`, {
      configurable: true,
      enumerable: true,
      get() { return handlers.get(this)?.[type] ?? null; },
      set(value) {
        let own = handlers.get(this);
        if (!own) handlers.set(this, (own = {}));
        if (own[type]) this.removeEventListener(type, own[type]);
        own[type] = typeof value === 'function' ? value : null;
        if (own[type]) this.addEventListener(type, own[type]);
      },
    });
  }

  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  class MediaRecorder extends EventTarget {
    #stream;
    #mimeType = 'audio/mp4';
    #bitrate;
    #state = 'inactive';
    #session = null;

    static isTypeSupported(type) {
      return isOurType(type) || Native.isTypeSupported(type);
    }

    static [Symbol.hasInstance](value) {
      return value instanceof Native || Function.prototype[Symbol.hasInstance].call(this, value);
    }

    constructor(stream, options = {}) {
      if (!(stream instanceof MediaStream)) {
        throw new TypeError("Failed to construct 'MediaRecorder': parameter 1 is not of type 'MediaStream'.");
      }
      const opts = options ?? {};
      const type = opts.mimeType ?? '';
      // Video, or a type of WebKit's own: its recorder.
      if (stream.getVideoTracks().length > 0 || !isOurType(type)) return new Native(stream, opts);
      super();
      this.#stream = stream;
      const asked = Number(opts.audioBitsPerSecond ?? opts.bitsPerSecond ?? DEFAULT_BITRATE);
      this.#bitrate = Number.isFinite(asked) && asked > 0 ? Math.min(Math.max(Math.round(asked), 32000), 320000) : DEFAULT_BITRATE;
    }

    get stream() { return this.#stream; }
    get mimeType() { return this.#mimeType; }
    get state() { return this.#state; }
    get audioBitsPerSecond() { return this.#bitrate; }
    get videoBitsPerSecond() { return 0; }
    get audioBitrateMode() { return 'variable'; }

    start(timeslice) {
      if (this.#state !== 'inactive') throw new DOMException('The MediaRecorder is already recording.', 'InvalidStateError');
      const tracks = this.#stream.getAudioTracks().filter((track) => track.readyState === 'live');
      if (tracks.length === 0) throw new DOMException('The stream has no live audio track.', 'NotSupportedError');
      this.#state = 'recording';
      const slice = Number(timeslice);
      this.#session = new Session(this, tracks[0], Number.isFinite(slice) && slice > 0 ? Math.max(slice, 10) : 0);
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

  }

  for (const type of ['start', 'stop', 'dataavailable', 'pause', 'resume', 'error']) handlerProperty(MediaRecorder.prototype, type);
  Object.defineProperty(MediaRecorder.prototype, Symbol.toStringTag, { value: 'MediaRecorder', configurable: true });

  // One recording, from start() to its stop event.
  class Session {
    constructor(recorder, track, timeslice) {
      this.recorder = recorder;
      this.track = track;
      this.timeslice = timeslice;
      const settings = track.getSettings?.() ?? {};
      // A rate the page asked for is kept, if AAC has it.
      this.rate = AAC_RATES.includes(settings.sampleRate) ? settings.sampleRate : RATE;
      this.channels = settings.channelCount >= 2 ? 2 : 1;
      this.pending = [];         // captured planes not yet encoded
      this.pendingFrames = 0;
      this.encodedSamples = 0;   // handed to the encoder so far
      this.output = [];          // AAC frames not yet delivered
      this.deliveredFrames = 0;
      this.sequence = 0;
      this.config = null;
      this.initDelivered = false;
      this.pausedFor = 0;
      this.pausedAt = null;
      this.ending = false;
      this.failed = false;
    }

    begin() {
      this.context = new AudioContext({ sampleRate: this.rate });
      this.source = this.context.createMediaStreamSource(new MediaStream([this.track]));
      this.processor = this.context.createScriptProcessor(BUFFER, this.channels, this.channels);
      this.mute = this.context.createGain();
      this.mute.gain.value = 0;
      this.capturedFrames = 0;
      this.firstBuffer = true;
      this.processor.onaudioprocess = (event) => this.captured(event.inputBuffer);
      this.source.connect(this.processor);
      this.processor.connect(this.mute);
      this.mute.connect(this.context.destination);
      this.context.resume().catch(() => {});
      this.encoder = new AudioEncoder({
        output: (chunk, metadata) => this.encoded(chunk, metadata),
        error: (error) => this.fail(error),
      });
      this.encoder.configure({ codec: 'mp4a.40.2', sampleRate: this.rate, numberOfChannels: this.channels, bitrate: this.recorder.audioBitsPerSecond });
      this.onTrackEnded = () => { if (this.recorder.state !== 'inactive') this.recorder.stop(); };
      this.track.addEventListener('ended', this.onTrackEnded);
      if (this.timeslice) this.timer = setInterval(() => this.deliver(), this.timeslice);
      // The recording starts once it is set up (making the audio graph
      // takes tens of milliseconds); what comes before its first samples is
      // the device's warm-up.
      this.startedAt = performance.now();
      queueMicrotask(() => this.recorder.dispatchEvent(new Event('start')));
    }

    // The samples the recording should hold by now, from its start on, pauses left out.
    elapsedFrames(at = performance.now()) {
      const paused = this.pausedFor + (this.pausedAt === null ? 0 : at - this.pausedAt);
      return Math.max(0, Math.round(((at - this.startedAt - paused) / 1000) * this.rate));
    }

    captured(buffer) {
      if (this.ending && this.capturedFrames >= this.targetFrames) return;
      if (this.pausedAt !== null || this.failed) return;
      const planes = [];
      for (let c = 0; c < this.channels; c++) planes.push(Float32Array.from(buffer.getChannelData(Math.min(c, buffer.numberOfChannels - 1))));
      if (this.firstBuffer) {
        // The device's warm-up: the time before the first samples arrived
        // is silence in the recording, as it would be on any recorder.
        this.firstBuffer = false;
        const lead = this.elapsedFrames() - buffer.length;
        if (lead > 0) this.queue(Array.from({ length: this.channels }, () => new Float32Array(lead)));
      }
      this.queue(planes);
      if (!this.ending) this.encodeUpTo(this.capturedFrames - Math.round(HOLD_SECONDS * this.rate));
      else this.arrived?.();
    }

    queue(planes) {
      this.pending.push(planes);
      this.pendingFrames += planes[0].length;
      this.capturedFrames += planes[0].length;
    }

    // Hands the encoder every captured sample before `limit`.
    encodeUpTo(limit) {
      while (this.pending.length && this.encodedSamples + this.pending[0][0].length <= limit) {
        const planes = this.pending.shift();
        this.pendingFrames -= planes[0].length;
        this.encode(planes);
      }
    }

    encode(planes) {
      const frames = planes[0].length;
      if (frames === 0 || this.failed) return;
      const data = new Float32Array(frames * this.channels);
      planes.forEach((plane, c) => data.set(plane, c * frames));
      const audio = new AudioData({
        format: 'f32-planar', sampleRate: this.rate, numberOfFrames: frames,
        numberOfChannels: this.channels, timestamp: Math.round((this.encodedSamples / this.rate) * 1e6), data,
      });
      this.encodedSamples += frames;
      try {
        this.encoder.encode(audio);
      } catch (error) {
        this.fail(error);
      } finally {
        audio.close();
      }
    }

    encoded(chunk, metadata) {
      if (!this.config) {
        const description = metadata?.decoderConfig?.description;
        this.config = description ? new Uint8Array(description instanceof ArrayBuffer ? description : description.buffer ?? description).slice()
          : audioSpecificConfig(this.rate, this.channels);
      }
      let bytes = new Uint8Array(chunk.byteLength);
      chunk.copyTo(bytes);
      // An ADTS header, should an encoder add one: MP4 holds raw frames.
      if (bytes.length > 7 && bytes[0] === 0xff && (bytes[1] & 0xf6) === 0xf0) bytes = bytes.subarray(bytes[1] & 1 ? 7 : 9);
      this.output.push(bytes);
    }

    pause() {
      this.pausedAt = performance.now();
    }

    resume() {
      if (this.pausedAt !== null) this.pausedFor += performance.now() - this.pausedAt;
      this.pausedAt = null;
    }

    // Fires dataavailable with the frames encoded since the last one.
    deliver({ final = false } = {}) {
      if (this.failed) return;
      const parts = [];
      if (!this.initDelivered && (this.output.length || final)) {
        parts.push(initSegment({
          rate: this.rate, channels: this.channels, config: this.config ?? audioSpecificConfig(this.rate, this.channels),
          bitrate: this.recorder.audioBitsPerSecond, samples: final ? this.recordedSamples ?? this.encodedSamples : 0,
        }));
        this.initDelivered = true;
      }
      if (this.output.length) {
        const frames = this.output.splice(0);
        parts.push(fragment(++this.sequence, this.deliveredFrames * FRAME, frames));
        this.deliveredFrames += frames.length;
      }
      if (!parts.length && !final) return;
      const data = new Blob(parts, { type: 'audio/mp4' });
      this.recorder.dispatchEvent(new BlobEvent('dataavailable', { data, timecode: performance.now() }));
    }

    async end() {
      this.ending = true;
      const stoppedAt = performance.now();
      this.targetFrames = this.elapsedFrames(stoppedAt);
      clearInterval(this.timer);
      this.track.removeEventListener('ended', this.onTrackEnded);
      // The samples up to stop() are still on their way through the audio
      // graph: wait for them, a little while at most.
      const deadline = stoppedAt + 400;
      while (!this.failed && this.capturedFrames < this.targetFrames && performance.now() < deadline) {
        await new Promise((resolve) => {
          this.arrived = resolve;
          setTimeout(resolve, 20);
        });
      }
      this.arrived = null;
      this.processor.onaudioprocess = null;
      this.source.disconnect();
      this.processor.disconnect();
      this.mute.disconnect();
      this.context.close().catch(() => {});
      if (!this.failed) {
        // Exactly the recorded time: what came after stop() goes, a short
        // fall goes silent.
        let missing = this.targetFrames - this.encodedSamples;
        while (this.pending.length && missing > 0) {
          const planes = this.pending.shift();
          const take = Math.min(missing, planes[0].length);
          this.encode(planes.map((plane) => plane.subarray(0, take)));
          missing -= take;
        }
        this.pending = [];
        if (missing > 0) this.encode(Array.from({ length: this.channels }, () => new Float32Array(missing)));
        // The encoder drops a last frame it cannot fill: silence fills it.
        this.recordedSamples = this.encodedSamples;
        const short = (FRAME - (this.encodedSamples % FRAME)) % FRAME;
        if (short) this.encode(Array.from({ length: this.channels }, () => new Float32Array(short)));
        try {
          await this.encoder.flush();
        } catch (error) {
          this.fail(error);
        }
      }
      if (this.encoder.state !== 'closed') this.encoder.close();
      this.deliver({ final: true });
      this.recorder.dispatchEvent(new Event('stop'));
    }

    fail(error) {
      if (this.failed) return;
      this.failed = true;
      const event = new Event('error');
      event.error = error instanceof DOMException ? error : new DOMException(String(error?.message ?? error), 'UnknownError');
      this.recorder.dispatchEvent(event);
      if (this.recorder.state !== 'inactive') this.recorder.stop();
    }
  }

  Object.defineProperty(globalThis, 'MediaRecorder', {
    value: MediaRecorder, writable: true, configurable: true, enumerable: false,
  });
})();
