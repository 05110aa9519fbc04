// WebM with one Opus track ("audio/webm;codecs=opus").

// An EBML element: its ID's bytes, its size and its body.
function ebml(id, ...parts) {
  const body = concatBytes(parts.map(asBytes));
  return concatBytes([Uint8Array.from(id), ebmlSize(body.length), body]);
}

// An EBML size in eight bytes: sizes of any length, written the same way.
function ebmlSize(n) {
  return Uint8Array.from([0x01, ...u64(n).slice(1)]);
}

// An unsigned integer in the fewest bytes.
function ebmlUint(n) {
  const bytes = [];
  do {
    bytes.unshift(n % 256);
    n = Math.floor(n / 256);
  } while (n > 0);
  return bytes;
}

function ebmlFloat(value) {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setFloat64(0, value);
  return out;
}

const UNKNOWN_SIZE = [0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff];
const OPUS_SEEK_PREROLL_NS = 80000000;

// The Opus identification header ("OpusHead"), as Ogg and Matroska carry it.
function opusHead({ channels, rate, preSkip }) {
  return Uint8Array.from([...ascii('OpusHead'), 1, channels, preSkip & 255, preSkip >>> 8,
    rate & 255, (rate >>> 8) & 255, (rate >>> 16) & 255, (rate >>> 24) & 255, 0, 0, 0]);
}

// Opus packets ({data, duration} in 48 kHz samples) as WebM: the header,
// then one cluster for each run of packets.
class WebmWriter {
  constructor({ channels, rate, preSkip }) {
    Object.assign(this, { channels, rate, preSkip });
    this.written = 0;  // samples in the clusters so far
  }

  // `samples`: the take's length when it is written at once (the header
  // then says how long it is), else 0.
  header(samples = 0) {
    const header = ebml([0x1a, 0x45, 0xdf, 0xa3],
      ebml([0x42, 0x86], [1]), ebml([0x42, 0xf7], [1]), ebml([0x42, 0xf2], [4]), ebml([0x42, 0xf3], [8]),
      ebml([0x42, 0x82], ascii('webm')), ebml([0x42, 0x87], [4]), ebml([0x42, 0x85], [2]));
    const info = ebml([0x15, 0x49, 0xa9, 0x66],
      ebml([0x2a, 0xd7, 0xb1], ebmlUint(1000000)),  // timestamps in milliseconds
      ebml([0x4d, 0x80], ascii('Marovel')), ebml([0x57, 0x41], ascii('Marovel')),
      ...(samples ? [ebml([0x44, 0x89], ebmlFloat((samples / 48000) * 1000))] : []));
    const tracks = ebml([0x16, 0x54, 0xae, 0x6b], ebml([0xae],
      ebml([0xd7], [1]), ebml([0x73, 0xc5], [1]), ebml([0x83], [2]),
      ebml([0x86], ascii('A_OPUS')), ebml([0x63, 0xa2], opusHead(this)),
      ebml([0x56, 0xaa], ebmlUint(Math.round((this.preSkip / 48000) * 1e9))),
      ebml([0x56, 0xbb], ebmlUint(OPUS_SEEK_PREROLL_NS)),
      ebml([0xe1], ebml([0xb5], ebmlFloat(this.rate)), ebml([0x9f], [this.channels]))));
    // The segment's size stays open: pieces are delivered as they are made.
    return concatBytes([header, Uint8Array.from([0x18, 0x53, 0x80, 0x67, ...UNKNOWN_SIZE]), info, tracks]);
  }

  fragment(packets) {
    if (!packets.length) return new Uint8Array(0);
    const clusterMs = Math.round((this.written / 48000) * 1000);
    const blocks = [];
    for (const packet of packets) {
      const relative = Math.round((this.written / 48000) * 1000) - clusterMs;
      blocks.push(ebml([0xa3], [0x81, ...u16(relative & 0xffff), 0x80], packet.data));
      this.written += packet.duration;
    }
    return ebml([0x1f, 0x43, 0xb6, 0x75], ebml([0xe7], ebmlUint(clusterMs)), ...blocks);
  }

  end() { return new Uint8Array(0); }
}
