// A workspace other than the demo, as small as the contract allows: serves
// MAROVEL_WEB_DIST (any path without a file gets index.html), refuses
// requests that do not name its own address, and prints that address.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const web = process.env.MAROVEL_WEB_DIST;
const server = http.createServer((request, response) => {
  const { port } = server.address();
  if (request.headers.host !== `127.0.0.1:${port}`) {
    response.writeHead(403).end();
    return;
  }
  const wanted = path.join(web, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
  const file = wanted.startsWith(web) && fs.statSync(wanted, { throwIfNoEntry: false })?.isFile()
    ? wanted : path.join(web, 'index.html');
  response.writeHead(200, { 'Content-Type': file.endsWith('.html') ? 'text/html' : 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
server.listen(0, '127.0.0.1', () => console.log(`http://127.0.0.1:${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
