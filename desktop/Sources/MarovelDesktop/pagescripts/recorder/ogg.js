// Ogg with one Opus stream ("audio/ogg;codecs=opus").

// Made at the first Ogg page, not on every page the script is added to.
let oggCrcTable = null;

function oggCrc(bytes) {
  if (!oggCrcTable) {
    oggCrcTable = new Uint32Array(256);
    for (let i = 0; i < 256; i++) {
      let r = i << 24;
      for (let j = 0; j < 8; j++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
      oggCrcTable[i] = r >>> 0;
    }
  }
  let crc = 0;
  for (const b of bytes) crc = ((crc << 8) ^ oggCrcTable[((crc >>> 24) ^ b) & 255]) >>> 0;
  return crc;
}

// Opus packets ({data, duration} in 48 kHz samples) as Ogg pages. The last
// page's granule position says exactly where the take ends.
class OggWriter {
  constructor({ channels, rate, preSkip }) {
    Object.assign(this, { channels, rate, preSkip });
    this.serial = (Math.random() * 2 ** 32) >>> 0;
    this.pageNumber = 0;
    this.granule = preSkip;
    this.held = null;  // the last packet: it goes on the final page
  }

  page(packets, granule, flags) {
    const lacing = [];
    for (const packet of packets) {
      let left = packet.length;
      while (left >= 255) { lacing.push(255); left -= 255; }
      lacing.push(left);
    }
    const head = new Uint8Array(27 + lacing.length);
    head.set(ascii('OggS'));
    head[5] = flags;
    const view = new DataView(head.buffer);
    view.setUint32(6, granule % 2 ** 32, true);
    view.setUint32(10, Math.floor(granule / 2 ** 32), true);
    view.setUint32(14, this.serial, true);
    view.setUint32(18, this.pageNumber++, true);
    head[26] = lacing.length;
    head.set(lacing, 27);
    const page = concatBytes([head, ...packets]);
    new DataView(page.buffer).setUint32(22, oggCrc(page), true);
    return page;
  }

  header() {
    const tags = Uint8Array.from([...ascii('OpusTags'), ...[7, 0, 0, 0], ...ascii('Marovel'), 0, 0, 0, 0]);
    return concatBytes([this.page([opusHead(this)], 0, 0x02), this.page([tags], 0, 0)]);
  }

  // A page holds at most 255 lacing values: runs of packets are split.
  pages(packets, last) {
    const out = [];
    let run = [];
    let lacing = 0;
    const flush = (flags) => {
      if (run.length) out.push(this.page(run, this.granule, flags));
      run = [];
      lacing = 0;
    };
    packets.forEach((packet, i) => {
      const needs = Math.floor(packet.data.length / 255) + 1;
      if (lacing + needs > 255) flush(0);
      run.push(packet.data);
      lacing += needs;
      this.granule += packet.duration;
      if (last && i === packets.length - 1) {
        // The take may end inside its last packet; never past it.
        if (last.samples) this.granule = Math.min(this.granule, this.preSkip + last.samples);
        flush(0x04);
      }
    });
    flush(0);
    return concatBytes(out);
  }

  // The last packet is held back: only the final page may end the stream.
  fragment(packets) {
    const all = this.held ? [this.held, ...packets] : packets;
    this.held = all.length ? all[all.length - 1] : null;
    return this.pages(all.slice(0, -1), null);
  }

  end(samples = 0) {
    const held = this.held ? [this.held] : [];
    this.held = null;
    if (!held.length) return this.page([], this.granule, 0x04);
    return this.pages(held, { samples });
  }
}
