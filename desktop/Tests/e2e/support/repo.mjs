// Where the tests find the repository's parts.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const supportDir = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(supportDir, '..', '..', '..', '..');
// The demo workspace: its service (server/) and web build (web/).
export const workspaceDir = path.join(repoRoot, 'workspace');
