// Posts one event to the service; `layout()` says where controls are drawn,
// for a test that clicks them with the real pointer.
export function report(event) {
  return fetch('/api/events', { method: 'POST', body: JSON.stringify(event) });
}

export function layout(ids) {
  const controls = {};
  for (const id of ids) {
    const box = document.getElementById(id).getBoundingClientRect();
    controls[id] = { x: box.x, y: box.y, width: box.width, height: box.height };
  }
  return { viewport: { width: innerWidth, height: innerHeight, scale: devicePixelRatio }, controls };
}

// The bytes a test expects: `count` bytes, byte i being (i * 7 + 3) mod 256.
export function patternBytes(count) {
  const bytes = new Uint8Array(count);
  for (let i = 0; i < count; i++) bytes[i] = (i * 7 + 3) & 255;
  return bytes;
}
