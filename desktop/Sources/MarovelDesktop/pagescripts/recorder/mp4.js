// Fragmented MP4: reading WebKit's own recorder output, writing the take.

// Reads WebKit's fragmented MP4 as it arrives, piece by piece, into AAC
// frames with their place in the capture (in samples). WebKit's muxer
// repeats boxes (a second ftyp, a moof written twice, once without its
// mdat): a moof counts only with the mdat that follows it, and a fragment
// that starts before the end of what was read is dropped.
class Mp4FragmentReader {
  constructor() {
    this.buffer = new Uint8Array(0);
    this.config = null;       // AudioSpecificConfig, from the esds
    this.rate = 0;
    this.channels = 0;
    this.moof = null;
    this.next = 0;            // the capture's samples read so far
  }

  // Takes the next bytes; returns the frames they complete, in order.
  push(bytes) {
    this.buffer = this.buffer.length ? concatBytes([this.buffer, bytes]) : bytes;
    const frames = [];
    let at = 0;
    while (this.buffer.length - at >= 8) {
      const view = new DataView(this.buffer.buffer, this.buffer.byteOffset + at);
      let size = view.getUint32(0);
      let header = 8;
      if (size === 1) {
        if (this.buffer.length - at < 16) break;
        size = Number(view.getBigUint64(8));
        header = 16;
      }
      if (size < header) throw new Error('broken MP4 box');
      if (this.buffer.length - at < size) break;
      const type = String.fromCharCode(...this.buffer.subarray(at + 4, at + 8));
      const body = this.buffer.subarray(at + header, at + size);
      if (type === 'moov') this.readMoov(body);
      else if (type === 'moof') this.moof = { ...readMoof(body), size };
      else if (type === 'mdat') {
        if (this.moof) frames.push(...this.framesOf(this.moof, body));
        this.moof = null;
      }
      at += size;
    }
    this.buffer = this.buffer.slice(at);
    return frames;
  }

  readMoov(body) {
    const mdhd = findBox(body, ['trak', 'mdia', 'mdhd']);
    if (mdhd) this.rate = new DataView(mdhd.buffer, mdhd.byteOffset).getUint32(mdhd[0] === 1 ? 20 : 12);
    const stsd = findBox(body, ['trak', 'mdia', 'minf', 'stbl', 'stsd']);
    // stsd: version and flags, count, then the mp4a sample entry.
    const entry = stsd && stsd.subarray(8);
    if (entry && String.fromCharCode(...entry.subarray(4, 8)) === 'mp4a') {
      this.channels = (entry[24] << 8) | entry[25];
      const esds = findBox(entry.subarray(36, readU32(entry, 0)), ['esds']);
      const config = esds && findDescriptor(esds.subarray(4), 0x05);
      if (config) this.config = config.slice();
    }
  }

  framesOf(moof, mdat) {
    if (moof.baseTime < this.next) return [];  // a repeat of what was read
    // The data offset counts from the moof's first byte; mdat's payload
    // starts after the moof and mdat's own header.
    let at = moof.dataOffset - moof.size - 8;
    if (at < 0) at = 0;
    let time = moof.baseTime;
    const frames = [];
    for (const { size, duration } of moof.samples) {
      if (at + size > mdat.length) break;
      frames.push({ time, duration, data: mdat.slice(at, at + size) });
      at += size;
      time += duration;
    }
    this.next = time;
    return frames;
  }
}

function readU32(bytes, at) {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

// The body of the box at `path` inside `bytes` (a run of boxes).
function findBox(bytes, path) {
  let at = 0;
  while (at + 8 <= bytes.length) {
    const size = readU32(bytes, at);
    if (size < 8 || at + size > bytes.length) return null;
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === path[0]) {
      const body = bytes.subarray(at + 8, at + size);
      return path.length === 1 ? body : findBox(body, path.slice(1));
    }
    at += size;
  }
  return null;
}

// An MPEG-4 descriptor's payload, searched for by tag through the nesting
// of the ES descriptor (0x03) and the decoder config (0x04).
function findDescriptor(bytes, tag) {
  let at = 0;
  while (at + 2 <= bytes.length) {
    const found = bytes[at];
    let length = 0;
    let p = at + 1;
    for (let i = 0; i < 4; i++) {
      const b = bytes[p++];
      length = (length << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    const body = bytes.subarray(p, p + length);
    if (found === tag) return body;
    if (found === 0x03) return findDescriptor(body.subarray(3), tag);
    if (found === 0x04) return findDescriptor(body.subarray(13), tag);
    at = p + length;
  }
  return null;
}

function readMoof(body) {
  const traf = findBox(body, ['traf']);
  if (!traf) throw new Error('a movie fragment without a track');
  const view = (box) => new DataView(box.buffer, box.byteOffset, box.length);
  const tfhd = view(findBox(traf, ['tfhd']));
  const tfhdFlags = tfhd.getUint32(0) & 0xffffff;
  let p = 8;
  if (tfhdFlags & 0x01) p += 8;
  if (tfhdFlags & 0x02) p += 4;
  const defaultDuration = tfhdFlags & 0x08 ? tfhd.getUint32(p) : 1024;
  if (tfhdFlags & 0x08) p += 4;
  const defaultSize = tfhdFlags & 0x10 ? tfhd.getUint32(p) : 0;
  const tfdtBox = findBox(traf, ['tfdt']);
  const tfdt = tfdtBox && view(tfdtBox);
  const baseTime = !tfdt ? 0 : tfdtBox[0] === 1 ? Number(tfdt.getBigUint64(4)) : tfdt.getUint32(4);
  const trun = view(findBox(traf, ['trun']));
  const flags = trun.getUint32(0) & 0xffffff;
  const count = trun.getUint32(4);
  p = 8;
  const dataOffset = flags & 0x01 ? trun.getInt32(p) : 0;
  if (flags & 0x01) p += 4;
  if (flags & 0x04) p += 4;
  const samples = [];
  for (let i = 0; i < count; i++) {
    let duration = defaultDuration;
    let size = defaultSize;
    if (flags & 0x100) { duration = trun.getUint32(p); p += 4; }
    if (flags & 0x200) { size = trun.getUint32(p); p += 4; }
    if (flags & 0x400) p += 4;
    if (flags & 0x800) p += 4;
    samples.push({ duration, size });
  }
  return { baseTime, dataOffset, samples };
}

function mp4Box(type, ...parts) {
  const body = concatBytes(parts.map(asBytes));
  return concatBytes([Uint8Array.from([...u32(body.length + 8), ...ascii(type)]), body]);
}
const mp4FullBox = (type, version, flags, ...parts) => mp4Box(type, [version, (flags >>> 16) & 255, (flags >>> 8) & 255, flags & 255], ...parts);

// An MPEG-4 descriptor with its length in the four-byte form.
const mp4Descriptor = (tag, bytes) => [tag, 0x80, 0x80, 0x80, bytes.length & 0x7f, ...bytes];

// Writes AAC frames as fragmented MP4 ("audio/mp4"): an init segment, then
// one fragment for each run of frames.
class Mp4Writer {
  constructor({ rate, channels, config, bitrate }) {
    Object.assign(this, { rate, channels, config, bitrate });
    this.sequence = 0;
    this.written = 0;  // samples in the fragments so far
  }

  // `samples`: the take's length when the whole take is written at once,
  // else 0. With a length, an edit list says where the take ends inside
  // the last frame.
  // `skip`: the samples of a leading frame that only primes the decoder.
  header(samples = 0, skip = 0) {
    const { rate, channels, config, bitrate } = this;
    const matrix = [...u32(0x10000), ...u32(0), ...u32(0), ...u32(0), ...u32(0x10000), ...u32(0), ...u32(0), ...u32(0), ...u32(0x40000000)];
    const esds = mp4FullBox('esds', 0, 0, mp4Descriptor(0x03, [
      ...u16(1), 0,
      ...mp4Descriptor(0x04, [0x40, 0x15, 0, 0, 0, ...u32(bitrate), ...u32(bitrate), ...mp4Descriptor(0x05, Array.from(config))]),
      ...mp4Descriptor(0x06, [0x02]),
    ]));
    const mp4a = mp4Box('mp4a', [0, 0, 0, 0, 0, 0, ...u16(1), ...u32(0), ...u32(0), ...u16(channels), ...u16(16), ...u16(0), ...u16(0), ...u32(rate * 65536)], esds);
    const empty = (type) => mp4FullBox(type, 0, 0, u32(0));
    const stbl = mp4Box('stbl', mp4FullBox('stsd', 0, 0, u32(1), mp4a), empty('stts'), empty('stsc'), mp4FullBox('stsz', 0, 0, u32(0), u32(0)), empty('stco'));
    const minf = mp4Box('minf', mp4FullBox('smhd', 0, 0, u16(0), u16(0)), mp4Box('dinf', mp4FullBox('dref', 0, 0, u32(1), mp4FullBox('url ', 0, 1))), stbl);
    const mdia = mp4Box('mdia',
      mp4FullBox('mdhd', 0, 0, u32(0), u32(0), u32(rate), u32(samples), u16(0x55c4), u16(0)),
      mp4FullBox('hdlr', 0, 0, u32(0), ascii('soun'), u32(0), u32(0), u32(0), [...ascii('SoundHandler'), 0]),
      minf);
    const edts = samples || skip ? [mp4Box('edts', mp4FullBox('elst', 0, 0, u32(1), u32(samples), u32(skip), u16(1), u16(0)))] : [];
    const trak = mp4Box('trak',
      mp4FullBox('tkhd', 0, 3, u32(0), u32(0), u32(1), u32(0), u32(samples), u32(0), u32(0), u16(0), u16(0), u16(0x0100), u16(0), matrix, u32(0), u32(0)),
      ...edts, mdia);
    const moov = mp4Box('moov',
      mp4FullBox('mvhd', 0, 0, u32(0), u32(0), u32(rate), u32(samples), u32(0x10000), u16(0x0100), u16(0), u32(0), u32(0), matrix, new Array(24).fill(0), u32(2)),
      trak,
      mp4Box('mvex', mp4FullBox('trex', 0, 0, u32(1), u32(1), u32(1024), u32(0), u32(0))));
    const ftyp = mp4Box('ftyp', ascii('iso5'), u32(512), ascii('iso5'), ascii('iso6'), ascii('mp41'), ascii('M4A '));
    return concatBytes([ftyp, moov]);
  }

  // One movie fragment holding `frames` ({data, duration}).
  fragment(frames) {
    if (!frames.length) return new Uint8Array(0);
    const trun = (offset) => mp4FullBox('trun', 0, 0x000301, u32(frames.length), u32(offset),
      frames.flatMap((frame) => [...u32(frame.duration), ...u32(frame.data.length)]));
    const sequence = ++this.sequence;
    const moofOf = (offset) => mp4Box('moof',
      mp4FullBox('mfhd', 0, 0, u32(sequence)),
      mp4Box('traf', mp4FullBox('tfhd', 0, 0x020000, u32(1)), mp4FullBox('tfdt', 1, 0, u64(this.written)), trun(offset)));
    const size = moofOf(0).length;
    const out = concatBytes([moofOf(size + 8), mp4Box('mdat', concatBytes(frames.map((frame) => frame.data)))]);
    for (const frame of frames) this.written += frame.duration;
    return out;
  }

  end() { return new Uint8Array(0); }
}
