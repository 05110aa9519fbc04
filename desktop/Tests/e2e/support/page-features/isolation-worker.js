// Waits on the page's buffer until the page writes, then answers what it read.
onmessage = (e) => {
  const cells = new Int32Array(e.data);
  postMessage('waiting');
  Atomics.wait(cells, 0, 0, 10000);
  postMessage(Atomics.load(cells, 1));
};
