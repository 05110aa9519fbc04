// Placeholder demo service: prints its address and serves the web build.
import http from 'node:http';
const server = http.createServer((req, res) => { res.end('ok'); });
server.listen(Number(process.env.MAROVEL_API_PORT || 0), '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}`);
});
