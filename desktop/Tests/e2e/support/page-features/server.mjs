// A workspace service written as authors write one for a browser, for the
// page-feature tests: it serves MAROVEL_WEB_DIST (index.html at any path
// without a file) cross-origin isolated (COOP same-origin, COEP
// require-corp) unless the query says ?isolated=0, keeps the events its
// pages post (POST /api/events, GET /api/events?after=N&wait=MS, as the
// demo service does), and tells its own environment (GET /api/env).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const web = process.env.MAROVEL_WEB_DIST;
const events = [];
let waiters = [];

function record(event) {
  events.push({ ...event, seq: events.length + 1 });
  for (const wake of waiters) wake();
  waiters = [];
}

function sendJson(res, value) {
  res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
  res.end(JSON.stringify(value));
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://service');
  if (url.pathname === '/api/events' && req.method === 'POST') {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      record(JSON.parse(body));
      sendJson(res, { ok: true });
    });
    return;
  }
  if (url.pathname === '/api/events') {
    const after = Number(url.searchParams.get('after') ?? 0);
    const answer = () => sendJson(res, { events: events.filter((e) => e.seq > after), last: events.length });
    if (events.length > after) return answer();
    // Answered once: by the next event or by the wait's end, whichever
    // comes first.
    const wake = () => { clearTimeout(timer); answer(); };
    const timer = setTimeout(() => { waiters = waiters.filter((w) => w !== wake); answer(); },
      Number(url.searchParams.get('wait') ?? 0));
    waiters.push(wake);
    return;
  }
  if (url.pathname === '/api/env') return sendJson(res, process.env);
  const wanted = path.join(web, path.normalize(decodeURIComponent(url.pathname)));
  const file = wanted.startsWith(web) && fs.statSync(wanted, { throwIfNoEntry: false })?.isFile()
    ? wanted : path.join(web, 'index.html');
  const type = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' }[path.extname(file)]
    ?? 'application/octet-stream';
  const isolation = url.searchParams.get('isolated') === '0' ? {}
    : { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
  res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store', ...isolation });
  fs.createReadStream(file).pipe(res);
});
server.listen(0, '127.0.0.1', () => console.log(`http://127.0.0.1:${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
