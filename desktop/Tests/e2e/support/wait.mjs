// Waiting in the e2e tests. Every wait polls an observable condition until a
// deadline; nothing sleeps for a fixed time to let something happen.
//
// To show that something does NOT happen, a test does not wait a while: it
// makes something happen that has to come after it (a marker: a valid link
// after the invalid ones, an event posted after the refused ones, the end of
// a process), waits for the marker on an ordered log, and looks at what the
// log holds before it (Cursor.upTo).

// An error that ends a wait at once instead of being retried.
export class WaitAborted extends Error {}

export async function waitUntil(check, { timeout = 20000, interval = 50, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      if (error instanceof WaitAborted) throw error;
      lastError = error;
    }
    if (Date.now() > deadline) {
      const detail = lastError ? ` (last error: ${lastError.message})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${detail}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Resolves as `promise` does, or rejects once `timeout` ms have passed.
export async function within(promise, timeout, what = 'a result') {
  let timer;
  const deadline = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// A reading position in an ordered log. A log is an object with
//   entriesAfter(seq, { wait }) -> Promise<entries>
// resolving to the entries after position `seq`, oldest first, each with its
// own `seq`; it may hold the answer up to `wait` ms until there is one.
// It may also have describe(entries) -> text for failure messages.
export class Cursor {
  constructor(log, { after = 0 } = {}) {
    this.log = log;
    this.seq = after;
  }

  // The ordered marker: waits for the first entry after the cursor that
  // `isMarker` picks and moves past it. Returns it and the entries passed on
  // the way: what happened between the cursor and the marker.
  async upTo(isMarker, { timeout = 20000, what = 'a marker' } = {}) {
    const deadline = Date.now() + timeout;
    const passed = [];
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0) {
        const seen = this.log.describe ? this.log.describe(passed) : JSON.stringify(passed).slice(0, 2000);
        throw new Error(`timed out after ${timeout} ms waiting for ${what}; seen meanwhile: ${seen}`);
      }
      const batch = await this.log.entriesAfter(this.seq, { wait: Math.min(left, 5000) });
      for (const entry of batch) {
        this.seq = Math.max(this.seq, entry.seq);
        if (isMarker(entry)) return { marker: entry, passed };
        passed.push(entry);
      }
    }
  }

  // The next entry that matches; the cursor moves past it.
  async next(match, options) {
    return (await this.upTo(match, options)).marker;
  }
}
