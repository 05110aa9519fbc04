// Answers what the page's buffer holds when asked, and writes into it.
class SharedReader extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const cells = new Int32Array(options.processorOptions.shared);
    this.port.onmessage = () => {
      Atomics.store(cells, 3, 99);
      this.port.postMessage(Atomics.load(cells, 2));
    };
  }

  process() {
    return true;
  }
}
registerProcessor('shared-reader', SharedReader);
