// The test workspace: a local HTTPS server (and, on request, a plain HTTP one) on 127.0.0.1 that
// answers for every test host. The proxy tunnels the shell's connections here, so the Host header
// (or the TLS server name) says which site a request was meant for.
//
// Pages come from a registry that tests fill (`server.route`) and from the files under
// tests/e2e/pages/. Pages report back by POSTing JSON to /__result/<name> on whatever host they
// were loaded from; `/__harness.js` gives them a `report(name, value)` that does it.
import https from 'node:https';
import http from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureCertificate } from './certs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const pagesDir = path.resolve(here, '..', 'pages');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

// The page side of the results endpoint. fetch with keepalive survives the page navigating away;
// sendBeacon is the fallback when fetch is gone or refuses (for instance during unload).
const harnessScript = `
window.report = function report(name, value) {
  // Opaque origins (sandboxed frames, data: and blob: documents) report to the workspace host.
  const base = location.origin === 'null' ? 'https://velta.test' : location.origin;
  const url = base + '/__result/' + encodeURIComponent(name);
  const body = JSON.stringify(value === undefined ? null : value);
  try {
    return fetch(url, { method: 'POST', body, mode: 'no-cors', keepalive: true })
      .then(() => true, () => navigator.sendBeacon(url, body));
  } catch (e) {
    return Promise.resolve(navigator.sendBeacon(url, body));
  }
};
window.addEventListener('error', (e) => {
  report('__page-error', { message: String(e.message), url: location.href });
});
window.addEventListener('unhandledrejection', (e) => {
  report('__page-error', { message: String(e.reason), url: location.href });
});
`;

function corsHeaders(req) {
  return {
    'access-control-allow-origin': req.headers.origin ?? '*',
    'access-control-allow-methods': 'GET, POST, OPTIONS',
    'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '*',
    'access-control-allow-credentials': 'true',
    'access-control-max-age': '600',
    vary: 'origin',
  };
}

function hostOf(req) {
  // Host without the port; lower-cased as the DNS is.
  const host = req.headers.host ?? '';
  return host.replace(/:\d+$/, '').toLowerCase();
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

class Waiters {
  #queues = new Map(); // name -> values not yet taken
  #waiting = new Map(); // name -> [resolve]
  #all = new Map(); // name -> every value, in order

  push(name, value) {
    if (!this.#all.has(name)) this.#all.set(name, []);
    this.#all.get(name).push(value);
    const waiting = this.#waiting.get(name);
    if (waiting?.length) {
      waiting.shift()(value);
      return;
    }
    if (!this.#queues.has(name)) this.#queues.set(name, []);
    this.#queues.get(name).push(value);
  }

  take(name, timeoutMs) {
    const queue = this.#queues.get(name);
    if (queue?.length) return Promise.resolve(queue.shift());
    return new Promise((resolve, reject) => {
      const entry = (value) => {
        clearTimeout(timer);
        resolve(value);
      };
      const timer = setTimeout(() => {
        const list = this.#waiting.get(name);
        list.splice(list.indexOf(entry), 1);
        reject(new Error(`no result "${name}" within ${timeoutMs} ms`));
      }, timeoutMs);
      if (!this.#waiting.has(name)) this.#waiting.set(name, []);
      this.#waiting.get(name).push(entry);
    });
  }

  all(name) {
    return [...(this.#all.get(name) ?? [])];
  }

  names() {
    return [...this.#all.keys()];
  }
}

export class WorkspaceServer {
  #routes = new Map(); // "host path" or " path" -> handler
  #results = new Waiters();
  #requestWaiters = [];
  #servers = [];
  #sockets = new Set();
  #session = 0; // which launched shell the open connections belong to

  // Every request either server saw, in arrival order:
  // { method, host, path, url, headers, scheme, time, body? (Buffer, for POSTs) }.
  requests = [];
  httpsPort = 0;
  httpPort = 0; // 0 when no plain HTTP server runs

  // Registers what `path` answers (on every host, or only on `host`; a host-specific route wins).
  // `path` is the path without the query. `what` is one of:
  //   - a string: served as HTML with status 200;
  //   - { status, headers, body }: served as given (body a string or Buffer; default status 200);
  //   - a function (req, res, ctx) where ctx is { host, path, url, body } and body a Buffer. It may
  //     answer itself (then it must end `res`) or return one of the above.
  route(routePath, what, { host } = {}) {
    this.#routes.set(`${host ?? ''} ${routePath}`, what);
    return this;
  }

  unroute(routePath, { host } = {}) {
    this.#routes.delete(`${host ?? ''} ${routePath}`);
  }

  // The next value a page posted to /__result/<name> that no earlier call took.
  result(name, { timeoutMs = 15000 } = {}) {
    return this.#results.take(name, timeoutMs);
  }

  // Every value posted under `name` so far.
  resultsFor(name) {
    return this.#results.all(name);
  }

  resultNames() {
    return this.#results.names();
  }

  // Fails when a result named `name` arrives within `withinMs` (or has arrived already).
  async expectNoResult(name, { withinMs = 1000 } = {}) {
    const already = this.#results.all(name);
    if (already.length) throw new Error(`unexpected result "${name}": ${JSON.stringify(already[0])}`);
    await new Promise((r) => setTimeout(r, withinMs));
    const late = this.#results.all(name);
    if (late.length) throw new Error(`unexpected result "${name}": ${JSON.stringify(late[0])}`);
  }

  // Requests matching every given field ({ host, path, method, scheme }).
  requestsFor(filter = {}) {
    return this.requests.filter((r) => Object.entries(filter).every(([k, v]) => r[k] === v));
  }

  // Resolves with the first request (already seen or still to come) that satisfies `predicate`.
  waitForRequest(predicate, { timeoutMs = 15000 } = {}) {
    const seen = this.requests.find(predicate);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const entry = { predicate, resolve: (r) => { clearTimeout(timer); resolve(r); } };
      const timer = setTimeout(() => {
        this.#requestWaiters.splice(this.#requestWaiters.indexOf(entry), 1);
        reject(new Error(`no matching request within ${timeoutMs} ms`));
      }, timeoutMs);
      this.#requestWaiters.push(entry);
    });
  }

  // Starts what a newly launched shell reports into. An earlier shell killed at the end of its
  // test may still have reports in flight (keepalive fetches outlive their page, and two sent
  // together may arrive in either order); its connections are closed and whatever still comes
  // in on them is not recorded as a result.
  startSession() {
    this.#session += 1;
    for (const s of this.#sockets) s.destroy();
  }

  // Forgets recorded requests and results (routes stay).
  clear() {
    this.requests.length = 0;
    this.#results = new Waiters();
  }

  // URL of `p` on the test host `host`, as the shell sees it (through the proxy, default ports).
  url(p = '/', { host = 'velta.test', scheme = 'https' } = {}) {
    return `${scheme}://${host}${p}`;
  }

  async start({ plainHttp = false } = {}) {
    const { cert, key } = ensureCertificate();
    const tls = https.createServer({ cert, key }, (req, res) => this.#handle(req, res, 'https'));
    this.httpsPort = await this.#listen(tls);
    if (plainHttp) {
      const plain = http.createServer((req, res) => this.#handle(req, res, 'http'));
      this.httpPort = await this.#listen(plain);
    }
    return this;
  }

  async close() {
    for (const s of this.#sockets) s.destroy();
    await Promise.all(this.#servers.map((s) => new Promise((r) => s.close(() => r()))));
    this.#servers = [];
  }

  #listen(server) {
    server.on('connection', (socket) => {
      socket.session = this.#session;
      this.#sockets.add(socket);
      socket.on('close', () => this.#sockets.delete(socket));
    });
    // The tunnel's TLS handshakes may fail on purpose in some tests; they are no server error.
    server.on('tlsClientError', () => {});
    server.on('secureConnection', (socket) => {
      socket.session = this.#session;
    });
    this.#servers.push(server);
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolve(server.address().port));
    });
  }

  async #handle(req, res, scheme) {
    const host = hostOf(req);
    let url;
    try {
      url = new URL(req.url, `${scheme}://${req.headers.host}`); // keeps an explicit port
    } catch {
      url = new URL(req.url, `${scheme}://${host || 'unknown.invalid'}`);
    }
    const body = req.method === 'GET' || req.method === 'HEAD' ? Buffer.alloc(0) : await readBody(req);
    const record = {
      method: req.method, host, path: url.pathname, url: url.href, headers: { ...req.headers },
      scheme, time: Date.now(), body,
    };
    this.requests.push(record);
    for (const w of [...this.#requestWaiters]) {
      if (w.predicate(record)) {
        this.#requestWaiters.splice(this.#requestWaiters.indexOf(w), 1);
        w.resolve(record);
      }
    }
    try {
      await this.#answer(req, res, { host, path: url.pathname, url, body });
    } catch (error) {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(String(error?.stack ?? error));
    }
  }

  async #answer(req, res, ctx) {
    if (ctx.path.startsWith('/__result/')) {
      if (req.method === 'OPTIONS') {
        res.writeHead(204, corsHeaders(req));
        res.end();
        return;
      }
      const name = decodeURIComponent(ctx.path.slice('/__result/'.length));
      const text = ctx.body.toString('utf8');
      let value;
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
      res.writeHead(204, corsHeaders(req));
      res.end();
      if ((req.socket.session ?? this.#session) === this.#session) this.#results.push(name, value);
      return;
    }
    if (ctx.path === '/__harness.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8', 'cache-control': 'no-store' });
      res.end(harnessScript);
      return;
    }

    const what = this.#routes.get(`${ctx.host} ${ctx.path}`) ?? this.#routes.get(` ${ctx.path}`);
    if (what !== undefined) {
      const answer = typeof what === 'function' ? await what(req, res, ctx) : what;
      if (res.writableEnded || answer === undefined) {
        if (!res.writableEnded) res.end();
        return;
      }
      if (typeof answer === 'string') {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(answer);
      } else {
        res.writeHead(answer.status ?? 200, { 'cache-control': 'no-store', ...answer.headers });
        res.end(answer.body ?? '');
      }
      return;
    }

    if (await this.#serveFile(res, ctx.path)) return;
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end(`nothing at ${ctx.path}`);
  }

  async #serveFile(res, urlPath) {
    let rel;
    try {
      rel = decodeURIComponent(urlPath);
    } catch {
      return false;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(pagesDir, `.${rel}`);
    if (!file.startsWith(pagesDir + path.sep)) return false;
    try {
      if (!(await stat(file)).isFile()) return false;
    } catch {
      return false;
    }
    const type = contentTypes[path.extname(file)] ?? 'application/octet-stream';
    res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(await readFile(file));
    return true;
  }
}

export async function startWorkspaceServer(options) {
  return new WorkspaceServer().start(options);
}
