// The proxy the test build is compiled to use. It only ever connects to loopback: CONNECT to a
// test host on port 443 (by default) is tunnelled to the local TLS server, an absolute-form plain HTTP request
// for a test host is forwarded to the local plain HTTP server (when there is one), and everything
// else is refused with 403. It counts what it was asked for, so tests can assert that the shell
// never tried to reach a host.
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import tls from 'node:tls';
import { testHosts } from './certs.mjs';

export class TestProxy {
  #server;
  #sockets = new Set();
  #hosts;

  // host -> number of tunnels or forwarded requests opened for it.
  connections = new Map();
  // Every request the proxy saw: { kind: 'connect' | 'http', host, port, url?, allowed, time }.
  log = [];
  port = 0;
  tlsPort;
  httpPort;

  #httpsPorts;
  #httpPorts;
  // Hosts refused for now (as if unreachable) and hosts tunnelled to another local TLS port.
  #refusing = new Set();
  #tlsPortFor = new Map();

  // tlsPort: the local TLS server; httpPort: the local plain HTTP server (optional);
  // hosts: the destinations routed locally (default: every test host the certificate names);
  // httpsPorts / httpPorts: the destination ports routed for them (a test that wants an origin
  // with an explicit port adds it here; the local servers answer whatever the port).
  constructor({ tlsPort, httpPort = 0, hosts = testHosts, httpsPorts = [443], httpPorts = [80] } = {}) {
    this.tlsPort = tlsPort;
    this.httpPort = httpPort;
    this.#hosts = new Set(hosts.map((h) => h.toLowerCase()));
    this.#httpsPorts = new Set(httpsPorts);
    this.#httpPorts = new Set(httpPorts);
  }

  // From now on CONNECT to `host` is refused with 403, as a proxy does for a site it cannot reach;
  // `allow` undoes it.
  refuse(host) {
    this.#refusing.add(host.toLowerCase());
  }

  allow(host) {
    this.#refusing.delete(host.toLowerCase());
  }

  // Tunnels `host` to the local TLS server on `port` instead (null: back to the usual one).
  routeTo(host, port) {
    if (port === null) this.#tlsPortFor.delete(host.toLowerCase());
    else this.#tlsPortFor.set(host.toLowerCase(), port);
  }

  connectionsTo(host) {
    return this.connections.get(host) ?? 0;
  }

  refused() {
    return this.log.filter((e) => !e.allowed);
  }

  clear() {
    this.connections.clear();
    this.log.length = 0;
  }

  #note(kind, host, port, allowed, url) {
    this.log.push({ kind, host, port, url, allowed, time: Date.now() });
    if (allowed) this.connections.set(host, (this.connections.get(host) ?? 0) + 1);
  }

  // Binds to `port` (0: any free port). A fixed port that is taken rejects with EADDRINUSE.
  async listen(port = 0) {
    const server = http.createServer((req, res) => this.#forward(req, res));
    server.on('connect', (req, socket, head) => this.#tunnel(req, socket, head));
    server.on('connection', (socket) => {
      this.#sockets.add(socket);
      socket.on('close', () => this.#sockets.delete(socket));
    });
    server.on('clientError', (_error, socket) => socket.destroy());
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', reject);
        resolve();
      });
    });
    this.#server = server;
    this.port = server.address().port;
    return this;
  }

  get url() {
    return `http://127.0.0.1:${this.port}`;
  }

  async close() {
    for (const s of this.#sockets) s.destroy();
    if (this.#server) await new Promise((r) => this.#server.close(() => r()));
    this.#server = undefined;
  }

  #tunnel(req, socket, head) {
    // req.url is the authority "host:port"; IPv6 literals come bracketed.
    const match = /^\[?([^\]]*?)\]?:(\d+)$/.exec(req.url ?? '');
    const host = (match?.[1] ?? '').toLowerCase();
    const port = Number(match?.[2] ?? 0);
    const upstreamPort = this.#tlsPortFor.get(host) ?? this.tlsPort;
    const allowed = match !== null && this.#httpsPorts.has(port) && this.#hosts.has(host) &&
      !this.#refusing.has(host) && upstreamPort > 0;
    this.#note('connect', host, port, allowed);
    socket.on('error', () => {});
    if (!allowed) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const upstream = net.connect(upstreamPort, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head?.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    this.#sockets.add(upstream);
    upstream.on('close', () => {
      this.#sockets.delete(upstream);
      socket.destroy();
    });
    upstream.on('error', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
  }

  #forward(req, res) {
    let target;
    try {
      target = new URL(req.url);
    } catch {
      target = undefined;
    }
    const host = target?.hostname.toLowerCase() ?? '';
    const port = Number(target?.port || 80);
    const allowed = target?.protocol === 'http:' && this.#httpPorts.has(port) &&
      this.#hosts.has(host) && this.httpPort > 0;
    this.#note('http', host, port, allowed, req.url);
    if (!allowed) {
      res.writeHead(403, { 'content-type': 'text/plain', connection: 'close' });
      res.end('refused by the test proxy');
      return;
    }
    const headers = { ...req.headers };
    delete headers['proxy-connection'];
    delete headers['proxy-authorization'];
    const upstream = http.request({
      host: '127.0.0.1', port: this.httpPort, method: req.method,
      path: target.pathname + target.search, headers,
    }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  }
}

export async function startProxy({ port = 0, ...options } = {}) {
  return new TestProxy(options).listen(port);
}

// A Node client that goes the way the shell does: https through a CONNECT tunnel on the proxy,
// trusting only `ca`; plain http as an absolute-form request to the proxy. Resolves
// { status, headers, body } (body a string), or rejects with the proxy's refusal
// (error.statusCode 403) or the TLS error.
export function requestThroughProxy(proxyPort, url, { method = 'GET', headers = {}, body, ca } = {}) {
  const target = new URL(url);
  const collect = (res, resolve) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => resolve({
      status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8'),
    }));
  };
  if (target.protocol === 'http:') {
    return new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: proxyPort, method, path: target.href,
        headers: { host: target.host, ...headers } }, (res) => collect(res, resolve));
      req.on('error', reject);
      req.end(body);
    });
  }
  return new Promise((resolve, reject) => {
    const authority = `${target.hostname}:${target.port || 443}`;
    const connect = http.request({ host: '127.0.0.1', port: proxyPort, method: 'CONNECT', path: authority });
    connect.on('error', reject);
    connect.on('connect', (res, socket) => {
      if (res.statusCode !== 200) {
        socket.destroy();
        const error = new Error(`proxy refused CONNECT ${authority}: ${res.statusCode}`);
        error.statusCode = res.statusCode;
        reject(error);
        return;
      }
      const secure = tls.connect({ socket, servername: target.hostname, ca });
      secure.on('error', reject);
      const req = https.request({
        method, path: target.pathname + target.search, headers: { host: target.host, ...headers },
        createConnection: () => secure,
      }, (answer) => collect(answer, resolve));
      req.on('error', reject);
      req.end(body);
    });
    connect.end();
  });
}
