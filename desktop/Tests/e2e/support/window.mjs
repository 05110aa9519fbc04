// What the app's window shows, read from WebKit's accessibility tree on the
// world's AT-SPI bus (page-text.py): the documents of its web processes, the
// one it shows, and the status pages the host loads.
import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { supportDir } from './repo.mjs';
import { waitUntil } from './wait.mjs';

const PYTHON = '/usr/bin/python3'; // Debian's, where python3-gi lives

// The page the window shows while the service starts.
export const STARTING_PAGE = {
  title: 'Starting Marovel\u2026',
  detail: 'Opening your local audio workspace.',
};

// Matches the fake service's workspace page (fake-node.mjs) at `studio`.
export const fakeWorkspaceAt = (address, studio) => (p) =>
  p.uri === `${address}${studio}` && p.title === 'Fault workspace';

// The documents the app's web processes publish (see page-text.py).
export function documents(app) {
  const result = spawnSync(PYTHON, [path.join(supportDir, 'page-text.py')], {
    env: app.world.env(), encoding: 'utf8', timeout: 15000,
  });
  if (result.status !== 0) {
    throw new Error(`page-text.py failed (${result.status ?? result.signal}): ${result.stderr}`);
  }
  return JSON.parse(result.stdout).documents;
}

// The one document the window shows, or null while that is not settled.
export function shownPage(app) {
  const showing = documents(app).filter((doc) => doc.showing);
  return showing.length === 1 ? showing[0] : null;
}

// A shown page as a status page ({title, detail}), or null when it is
// another page. Status pages are loaded as HTML without a base address.
export function asStatusPage(page) {
  if (!page || page.uri !== 'about:blank') return null;
  const heading = page.headings.find((h) => h.level === 1);
  return { title: heading?.text ?? '', detail: page.paragraphs.join('\n') };
}

function describeWindow(app) {
  try {
    return JSON.stringify(documents(app));
  } catch (error) {
    return error.message;
  }
}

// Waits until the window shows a page that passes `match`; ends at once if
// the app exits. `onPage` sees every page read on the way.
export async function waitForPage(app, match, { timeout = 20000, what = 'a page', onPage } = {}) {
  let last = null;
  try {
    return await waitUntil(() => {
      app.abortIfEnded();
      last = shownPage(app);
      if (last) onPage?.(last);
      return last && match(last) ? last : null;
    }, { timeout, interval: 150, what });
  } catch (error) {
    error.message += `; the window showed ${last ? JSON.stringify(last) : describeWindow(app)}`;
    throw error;
  }
}

// Waits for the status page titled `title` and returns it as {title, detail}.
export async function waitForStatusPage(app, title, { timeout = 20000, onPage } = {}) {
  const page = await waitForPage(app, (p) => asStatusPage(p)?.title === title,
    { timeout, what: `the status page "${title}"`, onPage });
  return asStatusPage(page);
}
