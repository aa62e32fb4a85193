// The harness itself: the certificate, the workspace server, the proxy, and the X input and drag
// helpers, checked without the shell so that a failing shell test points at the shell.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { X509Certificate } from 'node:crypto';
import { ensureCertificate, testHosts, hostileHosts, idnLookalike } from './lib/certs.mjs';
import { startWorkspaceServer } from './lib/workspace-server.mjs';
import { startProxy, requestThroughProxy } from './lib/proxy.mjs';
import { readBuildState } from './lib/build.mjs';
import { startWindowManager, stopWindowManager, repoRoot, sleep } from './lib/desktop.mjs';
import { startDragHelper, dropFiles } from './lib/drag.mjs';
import {
  pressKeys, typeText, click, pressBackButton, pressForwardButton, buttonDown, buttonUp,
} from './lib/input.mjs';

describe('certificate', () => {
  test('one self-signed leaf names exactly the test hosts, the IDN look-alike in ASCII form', () => {
    const { certPath, cert } = ensureCertificate();
    assert.equal(idnLookalike, 'xn--vlta-v4d.test');
    const x509 = new X509Certificate(cert);
    const names = x509.subjectAltName.split(', ').map((n) => n.replace(/^DNS:/, '')).sort();
    assert.deepEqual(names, [...testHosts].sort());
    assert.equal(x509.issuer, x509.subject);
    assert.ok(x509.verify(x509.publicKey), 'self-signed');
    assert.equal(x509.ca, false, 'not a CA: it cannot vouch for another certificate');
    // A second call reuses the file: the test build embeds it.
    assert.equal(ensureCertificate().cert, readFileSync(certPath, 'utf8'));
  });
});

describe('workspace server through the proxy', () => {
  let server;
  let proxy;
  let ca;
  before(async () => {
    ca = ensureCertificate().cert;
    server = await startWorkspaceServer({ plainHttp: true });
    proxy = await startProxy({ tlsPort: server.httpsPort, httpPort: server.httpPort });
    server.route('/who', (req, res, { host }) => ({
      headers: { 'content-type': 'text/plain' }, body: `${host} ${req.method}`,
    }));
  });
  after(async () => {
    await proxy?.close();
    await server?.close();
  });

  test('every test host is tunnelled to the TLS server and verifies against the certificate', async () => {
    proxy.clear();
    for (const host of testHosts) {
      const answer = await requestThroughProxy(proxy.port, `https://${host}/who`, { ca });
      assert.equal(answer.status, 200, host);
      assert.equal(answer.body, `${host} GET`);
    }
    for (const host of testHosts) assert.equal(proxy.connectionsTo(host), 1, host);
    assert.deepEqual(proxy.refused(), []);
  });

  test('a client that does not trust the certificate fails the handshake', async () => {
    await assert.rejects(requestThroughProxy(proxy.port, 'https://velta.test/who'),
      /self[- ]signed|unable to verify/i);
  });

  test('other destinations are refused and never connected', async () => {
    proxy.clear();
    const served = server.requests.length;
    const refused = [
      ['https://example.com/', 'example.com'],
      ['https://velta.test:8443/', 'velta.test'], // a test host, but not on 443
      ['https://127.0.0.1/', '127.0.0.1'],
      ['https://localhost/', 'localhost'],
      ['https://velta.test.example.com/', 'velta.test.example.com'],
    ];
    for (const [url, host] of refused) {
      await assert.rejects(requestThroughProxy(proxy.port, url, { ca }), (e) => e.statusCode === 403, url);
      assert.equal(proxy.connectionsTo(host), 0, url);
    }
    // Plain HTTP: only test hosts on port 80 are forwarded.
    for (const url of ['http://example.com/who', 'http://velta.test:8080/who']) {
      const answer = await requestThroughProxy(proxy.port, url);
      assert.equal(answer.status, 403, url);
    }
    assert.equal(proxy.refused().length, refused.length + 2);
    assert.equal(server.requests.length, served, 'nothing reached the server');
  });

  test('a proxy told about another port routes it, and the server sees the port', async () => {
    const wide = await startProxy({ tlsPort: server.httpsPort, httpsPorts: [443, 8443] });
    try {
      const answer = await requestThroughProxy(wide.port, 'https://velta.test:8443/who', { ca });
      assert.equal(answer.body, 'velta.test GET');
      assert.equal(server.requests.at(-1).url, 'https://velta.test:8443/who');
      await assert.rejects(requestThroughProxy(wide.port, 'https://velta.test:9443/', { ca }),
        (e) => e.statusCode === 403);
    } finally {
      await wide.close();
    }
  });

  test('plain HTTP for a test host reaches the plain server', async () => {
    const answer = await requestThroughProxy(proxy.port, 'http://evil.test/who', { method: 'POST', body: 'x' });
    assert.equal(answer.status, 200);
    assert.equal(answer.body, 'evil.test POST');
    const last = server.requests.at(-1);
    assert.deepEqual([last.scheme, last.host, last.method, last.body.toString()], ['http', 'evil.test', 'POST', 'x']);
  });

  test('routes: a host-specific route wins, files come from pages/, nothing escapes it', async () => {
    server.route('/page', '<p>any host</p>');
    server.route('/page', { status: 202, headers: { 'x-which': 'evil' }, body: 'evil only' }, { host: 'evil.test' });
    const cases = [
      ['https://velta.test/page', 200, '<p>any host</p>'],
      ['https://evil.test/page', 202, 'evil only'],
      ['https://www.velta.test/harness/static.txt', 200, 'static file from tests/e2e/pages\n'],
      ['https://velta.test/harness/missing.txt', 404, undefined],
      ['https://velta.test/harness/../../lib/certs.mjs', 404, undefined],
      ['https://velta.test/%2e%2e/lib/certs.mjs', 404, undefined],
    ];
    for (const [url, status, body] of cases) {
      const answer = await requestThroughProxy(proxy.port, url, { ca });
      assert.equal(answer.status, status, url);
      if (body !== undefined) assert.equal(answer.body, body, url);
    }
    const page = (await requestThroughProxy(proxy.port, 'https://velta.test/app/', { ca }));
    assert.match(page.body, /__harness\.js/);
  });

  test('results: posted values arrive in order, queued until asked for, with CORS for any origin', async () => {
    const origin = `https://${hostileHosts[0]}`;
    const post = (name, value) => requestThroughProxy(proxy.port, `https://velta.test/__result/${name}`, {
      ca, method: 'POST', headers: { origin, 'content-type': 'text/plain' }, body: JSON.stringify(value),
    });
    const first = await post('round-trip', { n: 1, text: 'é' });
    assert.equal(first.status, 204);
    assert.equal(first.headers['access-control-allow-origin'], origin);
    await post('round-trip', { n: 2 });
    const waiting = server.result('later');
    await post('later', [true]);
    assert.deepEqual(await server.result('round-trip'), { n: 1, text: 'é' });
    assert.deepEqual(await server.result('round-trip'), { n: 2 });
    assert.deepEqual(await waiting, [true]);
    assert.deepEqual(server.resultsFor('round-trip'), [{ n: 1, text: 'é' }, { n: 2 }]);

    const preflight = await requestThroughProxy(proxy.port, 'https://velta.test/__result/x', {
      ca, method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers['access-control-allow-origin'], origin);
    assert.match(preflight.headers['access-control-allow-methods'], /POST/);

    await assert.rejects(server.result('never', { timeoutMs: 200 }), /no result "never"/);
    await assert.rejects(server.expectNoResult('later', { withinMs: 10 }), /unexpected result/);
    await server.expectNoResult('never', { withinMs: 10 });
  });

  test('requests are recorded with host, path and headers; waitForRequest sees late ones', async () => {
    const late = server.waitForRequest((r) => r.path === '/download.bin', { timeoutMs: 5000 });
    await requestThroughProxy(proxy.port, 'https://other.velta.test/download.bin?x=1', {
      ca, headers: { 'x-probe': 'yes' },
    });
    const seen = await late;
    assert.equal(seen.host, 'other.velta.test');
    assert.equal(seen.method, 'GET');
    assert.equal(seen.headers['x-probe'], 'yes');
    assert.equal(seen.url, 'https://other.velta.test/download.bin?x=1');
    assert.equal(server.requestsFor({ path: '/download.bin', host: 'evil.test' }).length, 0);
  });
});

describe('the test build', () => {
  const state = readBuildState();
  test('embeds the proxy address and the current certificate', { skip: state ? false : 'not built yet' }, () => {
    const generated = path.join(repoRoot, 'build', 'e2e', 'src', 'config', 'generated', 'config', 'build_values.hpp');
    assert.ok(existsSync(generated));
    const text = readFileSync(generated, 'utf8');
    assert.ok(text.includes(`proxy_url = R"velta(${state.proxyUrl})velta"`), 'proxy address');
    assert.ok(text.includes(ensureCertificate().cert.trim()), 'certificate');
    assert.ok(text.includes('workspace_url = R"velta(https://velta.test/app/)velta"'), 'workspace');
  });
});

describe('X input and file drops', () => {
  let target;
  before(async () => {
    await startWindowManager();
    target = await startDragHelper('target', { x: 700, y: 400 });
  });
  after(async () => {
    await target?.stop();
    await stopWindowManager();
  });

  const eventsAfter = async (count) => {
    await sleep(300);
    return target.events.slice(count);
  };

  test('keys, clicks at content coordinates and the back and forward buttons reach the window', async () => {
    const start = target.events.length;
    await pressKeys(target.windowId, 'ctrl+r', 'Escape');
    await typeText(target.windowId, 'aB');
    await click(target.windowId, { x: 10, y: 20 });
    await click(target.windowId, { x: 30, y: 40, button: 3 });
    await pressBackButton(target.windowId, { x: 50, y: 60 });
    await pressForwardButton(target.windowId, { x: 70, y: 80 });
    await buttonDown(target.windowId, { x: 5, y: 6, button: 2 });
    await buttonUp(2);
    assert.deepEqual(await eventsAfter(start), [
      'key Control_L', 'key r', 'key Escape', 'key a', 'key Shift_L', 'key B',
      'button 1 10 20', 'button 3 30 40', 'button 8 50 60', 'button 9 70 80', 'button 2 5 6',
    ]);
  });

  test('a drag from the helper delivers the URIs, encoded, in order, at the drop point', async () => {
    const start = target.events.length;
    const source = await dropFiles(
      ['/tmp/with space.txt', '/tmp/ünï.txt', 'https://velta.test/x?y#z'], target.windowId, { x: 40, y: 50 });
    assert.ok(source.includes('data-get'), `source events: ${source}`);
    assert.ok(!source.some((e) => e.startsWith('failed')), `source events: ${source}`);
    await target.next('received', 5000);
    const events = await eventsAfter(start);
    assert.deepEqual(events.filter((e) => /^(uri|received|drop)/.test(e)), [
      'drop',
      'uri file:///tmp/with%20space.txt',
      'uri file:///tmp/%C3%BCn%C3%AF.txt',
      'uri https://velta.test/x?y#z',
      'received 3',
    ]);
    // No click leaked to the target: the press happened on the helper, the release ended the drag.
    assert.ok(!events.some((e) => e.startsWith('button')), `target events: ${events}`);
  });

  test('a drag released outside any drop target is reported as failed', async () => {
    const source = await dropFiles(['/tmp/a.txt'], target.windowId, { x: -300, y: -300 });
    assert.ok(source.some((e) => e.startsWith('failed')), `source events: ${source}`);
    assert.ok(!source.includes('data-get'));
  });
});
