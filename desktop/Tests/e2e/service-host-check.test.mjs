// The demo service answers only requests for its own address: a Host header
// naming anything else (as a DNS-rebinding page's requests do) is refused.
import assert from 'node:assert/strict';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { workspaceDir } from './support/repo.mjs';
import { startDemoService } from './support/service.mjs';

function get(url, target, host) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const headers = host === undefined ? {} : { Host: host };
    const req = http.request({ host: '127.0.0.1', port, path: target, headers, agent: false, setHost: host === undefined }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end();
  });
}

test('requests naming another host are refused; its own address is served', async (t) => {
  const { child, url } = await startDemoService({
    HOME: os.tmpdir(), PATH: '/usr/bin:/bin', LANG: 'en_US.UTF-8', MAROVEL_API_PORT: '0',
    MAROVEL_DESKTOP: '1', MAROVEL_WEB_DIST: path.join(workspaceDir, 'web'),
  });
  t.after(() => child.kill('SIGKILL'));
  const port = new URL(url).port;
  assert.equal(await get(url, '/app/train', `127.0.0.1:${port}`), 200);
  for (const host of [`evil.example:${port}`, `localhost:${port}`, '127.0.0.1', `127.0.0.1:${Number(port) + 1}`,
    `127.0.0.1:${port}.evil.example`, `[::1]:${port}`, `127.0.0.1:0${port}`]) {
    for (const target of ['/app/train', '/api/events', '/api/health', '/api/attachment']) {
      assert.equal(await get(url, target, host), 403, `${host} ${target}`);
    }
  }
});
