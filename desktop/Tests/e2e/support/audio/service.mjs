// A stand-in for the workspace's service in audio tests: serves page.html
// and page.js at every path under the workspace's own Content-Security-
// Policy, hands the page its plan (plan.json of the results folder) and
// keeps what the page sends back (POST /result?name=...) in that folder.
// The test writes the two folders into the placeholders below.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const RESULTS = '@RESULTS@';
const FILES = '@FILES@';
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  "media-src 'self' blob: mediastream:; connect-src 'self'; object-src 'none'; base-uri 'none'";
const TYPES = {
  '.js': 'text/javascript', '.wav': 'audio/wav', '.flac': 'audio/flac', '.mp3': 'audio/mpeg', '.m4a': 'audio/mp4',
  '.opus': 'audio/ogg', '.ogg': 'audio/ogg', '.webm': 'audio/webm',
};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'POST' && url.pathname === '/result') {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const name = path.basename(url.searchParams.get('name') ?? 'unnamed');
      // Written whole, then renamed: the test never reads half a file.
      fs.writeFileSync(path.join(RESULTS, `.${name}`), Buffer.concat(chunks));
      fs.renameSync(path.join(RESULTS, `.${name}`), path.join(RESULTS, name));
      res.end('ok');
    });
    return;
  }
  if (url.pathname === '/plan') {
    res.setHeader('Content-Type', 'application/json');
    res.end(fs.readFileSync(path.join(RESULTS, 'plan.json')));
    return;
  }
  const file = path.join(FILES, path.basename(url.pathname));
  const type = TYPES[path.extname(file)];
  if (type && fs.existsSync(file)) {
    res.setHeader('Content-Type', type);
    res.end(fs.readFileSync(file));
    return;
  }
  res.setHeader('Content-Type', 'text/html; charset=utf-8');
  res.setHeader('Content-Security-Policy', POLICY);
  res.end(fs.readFileSync(path.join(FILES, 'page.html')));
});
server.listen(0, '127.0.0.1', () => console.log(`http://127.0.0.1:${server.address().port}`));
