// The world's Downloads folder, where the app's downloads land.
import fs from 'node:fs';
import path from 'node:path';

import { waitUntil } from './wait.mjs';

// Waits for a finished download and returns its bytes. WebKit writes to
// <name>.wkdownload and renames it at the end.
export async function waitForDownload(world, name, { size, timeout = 20000 } = {}) {
  const file = path.join(world.downloads, name);
  return waitUntil(() => {
    if (!fs.existsSync(file) || fs.existsSync(`${file}.wkdownload`)) return null;
    const bytes = fs.readFileSync(file);
    return size === undefined || bytes.length === size ? bytes : null;
  }, { timeout, what: `${name} in the Downloads folder` });
}

export function downloadedNames(world) {
  return fs.existsSync(world.downloads) ? fs.readdirSync(world.downloads).sort() : [];
}
