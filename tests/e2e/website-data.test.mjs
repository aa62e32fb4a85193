// The workspace's sign-in between runs: cookies in the web view's website data store. The
// default store keeps them across a normal close and a restart with the same HOME; the test
// build's variants show that an in-memory store keeps none and a named store keeps its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { closeViaWindowManager, findWindows, launchBinary, startWindowManager, stopWindowManager,
  waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness } from './lib/page.mjs';
import { variantBinary } from './lib/build.mjs';
import { startTestWorkspace } from './lib/workspace.mjs';

let ws;
before(async () => {
  await startWindowManager();
  ws = await startTestWorkspace();
  // The page reports what it sees, then signs in when it is not: the server sets an HttpOnly
  // cookie and the page one of its own, each valid for a year, with a value of this run's.
  ws.server.route('/app/', `<!doctype html><html><head><meta charset="utf-8">${harness}</head><body><script>
    (async () => {
      const seen = document.cookie;
      if (!seen) {
        await fetch('/sign-in', { method: 'POST', credentials: 'same-origin' });
        const run = Date.now().toString(36) + Math.random().toString(36).slice(2);
        document.cookie = 'theme=' + run + '; Max-Age=31536000; Path=/; Secure; SameSite=Lax';
      }
      report('run', { seen, after: document.cookie });
    })();
  </script></body></html>`);
  ws.server.route('/sign-in', () => ({
    headers: { 'set-cookie': `session=${Date.now()}; Max-Age=31536000; Path=/; HttpOnly; Secure; SameSite=Lax` },
    body: 'ok',
  }));
});
after(async () => {
  await ws?.close();
  await stopWindowManager();
});

// One run of `binary` with `home`: waits for the page's report, closes the window the way a user
// does and waits for a clean exit. Resolves what the page saw and the Cookie header of its load.
async function runOnce(t, binary, home) {
  ws.server.clear();
  const { child, exited } = launchBinary(binary, { env: { HOME: home } });
  t.after(() => child.kill('SIGKILL'));
  await waitFor('the VELTA window', async () => ((await findWindows('VELTA')).length ? true : null));
  const run = await ws.server.result('run', { timeoutMs: 20000 });
  const loads = ws.server.requestsFor({ host: 'velta.test', path: '/app/', method: 'GET' });
  assert.equal(loads.length, 1);
  await closeViaWindowManager('VELTA');
  const end = await exited;
  assert.equal(end.code, 0, end.stderr);
  return { ...run, header: loads[0].headers.cookie ?? '' };
}

// The cookie names in a Cookie header or document.cookie text, sorted.
const names = (text) => text.split(';').map((c) => c.trim().split('=')[0]).filter(Boolean).sort();

test('sign-in cookies come back after a close and a restart with the same HOME', async (t) => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  await withScreenshotOnFailure(t, async () => {
    const first = await runOnce(t, ws.build.binary, home);
    assert.equal(first.seen, '');
    assert.equal(first.header, '');
    assert.deepEqual(names(first.after), ['theme'], 'the HttpOnly cookie is not the page\'s to read');

    const second = await runOnce(t, ws.build.binary, home);
    assert.deepEqual(names(second.header), ['session', 'theme']);
    assert.equal(second.seen, first.after);
    assert.equal(ws.server.requestsFor({ path: '/sign-in' }).length, 0, 'no second sign-in');

    // Another HOME is another user: nothing carries over.
    const other = await runOnce(t, ws.build.binary, mkdtempSync(path.join(os.tmpdir(), 'velta-home-')));
    assert.equal(other.header, '');
  });
});

test('an incognito build neither reads the stored sign-in nor keeps its own', async (t) => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  await withScreenshotOnFailure(t, async () => {
    const stored = await runOnce(t, ws.build.binary, home);
    assert.equal(stored.header, '');
    for (let i = 0; i < 2; ++i) {
      const incognito = await runOnce(t, variantBinary('incognito'), home);
      assert.equal(incognito.header, '', `incognito run ${i + 1}`);
      assert.equal(incognito.seen, '');
      assert.deepEqual(names(incognito.after), ['theme'], 'cookies work while it runs');
    }
    // The default store still holds what it had, and only that.
    const again = await runOnce(t, ws.build.binary, home);
    assert.deepEqual(names(again.header), ['session', 'theme']);
    assert.equal(again.seen, stored.after);
  });
});

test('a store named by an identifier keeps its own sign-in apart from the default store', async (t) => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  await withScreenshotOnFailure(t, async () => {
    const byDefault = await runOnce(t, ws.build.binary, home);
    assert.equal(byDefault.header, '');
    const named = await runOnce(t, variantBinary('named-store'), home);
    assert.equal(named.header, '', 'the default store\'s cookies are not the named store\'s');
    const namedAgain = await runOnce(t, variantBinary('named-store'), home);
    assert.deepEqual(names(namedAgain.header), ['session', 'theme']);
    assert.equal(namedAgain.seen, named.after);
    const defaultAgain = await runOnce(t, ws.build.binary, home);
    assert.equal(defaultAgain.seen, byDefault.after);
    assert.notEqual(defaultAgain.seen, named.after);
  });
});
