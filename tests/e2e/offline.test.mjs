// The offline page on the real build: a workspace the proxy cannot reach shows the shell's own
// page, which names the reason, loads the workspace by itself once it answers, and whose Retry
// loads it at once; a certificate the shell does not accept is never bypassed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, launch, useTestWorkspace } from './lib/page.mjs';
import { pressKeys } from './lib/input.mjs';
import { privateAccessibilityBus, readPage } from './lib/accessibility.mjs';
import { workspaceHost } from './lib/certs.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const heading = 'VELTA cannot reach the workspace';

function serveWorkspace() {
  ws.server.clear();
  ws.proxy.clear();
  ws.server.route('/app/', `<!doctype html>${harness}<script>report('workspace', location.href)</script>`);
}

// Waits for the offline page in the accessibility tree; resolves it with the time it was read
// and how long the read took.
async function offlinePage(env) {
  return waitFor('the offline page', async () => {
    const started = Date.now();
    const page = await readPage(env);
    if (!page?.paragraphs.includes(heading)) return null;
    return { ...page, readAt: Date.now(), readTook: Date.now() - started };
  }, { timeoutMs: 20000, intervalMs: 50 });
}

// The seconds the offline page says it waits before trying again.
const retryIn = (page) => Number(/^VELTA tries again in (\d+) s/.exec(page.paragraphs.at(-1) ?? '')?.[1]);

test('an unreachable workspace shows the offline page, which loads it by itself once it answers', async (t) => {
  const env = await privateAccessibilityBus(t);
  serveWorkspace();
  ws.proxy.refuse(workspaceHost);
  t.after(() => ws.proxy.allow(workspaceHost));
  await launch(ws, t, env);
  await withScreenshotOnFailure(t, async () => {
    const page = await offlinePage(env);
    assert.equal(page.url, 'skiff://localhost/offline.html');
    // The proxy's refusal reaches the engine as the proxy's answer.
    assert.deepEqual(page.paragraphs.slice(0, 3), [heading,
      `The server ${workspaceHost} answered with an error or broke off the connection.`,
      'The answer was HTTP 403 Forbidden']);
    assert.ok(retryIn(page) <= 5, page.paragraphs.at(-1));
    assert.ok(page.links.includes('Retry'), `links: ${page.links}`);
    assert.deepEqual(ws.server.requestsFor({ path: '/app/' }), [], 'nothing reached the server');

    // The page tries again after 5 s; that failure shows the page again at once, now waiting 10 s.
    // (The first failure is not timed: the accessibility tree comes up with the application.)
    const earlier = ws.proxy.refused().length;
    const again = await waitFor('the offline page after the second failure', async () => {
      const started = Date.now();
      const next = await readPage(env);
      return next && retryIn(next) > 5 ? { ...next, readAt: Date.now(), readTook: Date.now() - started } : null;
    }, { timeoutMs: 15000, intervalMs: 50 });
    const refused = ws.proxy.refused()[earlier]?.time;
    assert.ok(refused, 'the page tried the workspace again');
    assert.ok(again.readAt - refused < 1000 + again.readTook,
      `shown ${again.readAt - refused} ms after the failure (the read took ${again.readTook} ms)`);

    // The proxy answers again: the page's own retry, 10 s after that failure, loads the workspace.
    ws.proxy.allow(workspaceHost);
    assert.equal(await ws.server.result('workspace', { timeoutMs: 15000 }), `https://${workspaceHost}/app/`);
    const loaded = ws.server.requestsFor({ path: '/app/' })[0].time;
    assert.ok(loaded - refused < 10000 + 1500, `loaded ${loaded - refused} ms after the failure`);
  });
});

test('Retry loads the workspace at once', async (t) => {
  const env = await privateAccessibilityBus(t);
  serveWorkspace();
  ws.proxy.refuse(workspaceHost);
  t.after(() => ws.proxy.allow(workspaceHost));
  const { id } = await launch(ws, t, env);
  await withScreenshotOnFailure(t, async () => {
    await offlinePage(env);
    ws.proxy.allow(workspaceHost);
    const pressed = Date.now();
    // Retry has the keyboard focus.
    await pressKeys(id, 'Return');
    assert.equal(await ws.server.result('workspace', { timeoutMs: 4000 }), `https://${workspaceHost}/app/`);
    const loaded = ws.server.requestsFor({ path: '/app/' })[0].time;
    assert.ok(loaded - pressed < 2500, `loaded ${loaded - pressed} ms after Retry, before the 5 s retry`);
  });
});

test('a certificate the shell does not accept is refused and named, never bypassed', async (t) => {
  const env = await privateAccessibilityBus(t);
  serveWorkspace();
  // A server for the workspace host whose certificate is not the one the build accepts.
  const dir = mkdtempSync(path.join(os.tmpdir(), 'velta-other-cert-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem'), '-days', '2',
    '-subj', `/CN=${workspaceHost}`, '-addext', `subjectAltName=DNS:${workspaceHost}`], { stdio: 'ignore' });
  const requests = [];
  const impostor = https.createServer({
    cert: readFileSync(path.join(dir, 'cert.pem')), key: readFileSync(path.join(dir, 'key.pem')),
  }, (req, res) => {
    requests.push(req.url);
    res.end('<!doctype html><script>/* must never run */</script>');
  });
  impostor.on('tlsClientError', () => {});
  await new Promise((resolve) => impostor.listen(0, '127.0.0.1', resolve));
  t.after(() => impostor.close());
  ws.proxy.routeTo(workspaceHost, impostor.address().port);
  t.after(() => ws.proxy.routeTo(workspaceHost, null));

  await launch(ws, t, env);
  await withScreenshotOnFailure(t, async () => {
    const page = await offlinePage(env);
    assert.equal(page.paragraphs[1],
      `The security certificate of ${workspaceHost} is not valid, so VELTA did not connect to it.`);
    assert.equal(page.url, 'skiff://localhost/offline.html');
    assert.deepEqual(requests, [], 'no request went over the refused connection');
  });
});
