// Where the tests find the repository's parts.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const supportDir = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(supportDir, '..', '..', '..', '..');
// The demo workspace: its service (server/) and web build (web/).
export const workspaceDir = path.join(repoRoot, 'workspace');
// The newest release the AppStream metadata names: the one version there is.
export function releaseVersion() {
  const metainfo = fs.readFileSync(path.join(repoRoot, 'packaging', 'app.marovel.Desktop.metainfo.xml'), 'utf8');
  return metainfo.match(/<release version="([^"]+)"/)[1];
}
