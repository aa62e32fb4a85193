// The workspace's sign-in between runs: cookies in the web view's website data store. The
// default store keeps them across a normal close and a restart with the same HOME; the test
// build's variants show that an in-memory store keeps none and a named store keeps its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, statSync } from 'node:fs';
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

// The workspace's cookies and stored data live in the data folder and its cached responses in
// the cache folder: neither is for other users to read, whatever the umask, and a folder an
// earlier version left readable is closed up.
test('the website data and cache folders are the user\'s alone', async (t) => {
  const folders = (home) => ({
    data: path.join(home, '.local', 'share', 'velta-desktop'),
    cache: path.join(home, '.cache', 'velta-desktop'),
  });
  const mode = (folder) => (statSync(folder).mode & 0o777).toString(8);
  const umask = process.umask(0o022);
  t.after(() => process.umask(umask));
  await withScreenshotOnFailure(t, async () => {
    const seen = [];
    for (const before of ['absent', '755']) {
      const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
      const { data, cache } = folders(home);
      if (before === '755') {
        for (const folder of [data, cache]) mkdirSync(folder, { recursive: true, mode: 0o755 });
        assert.deepEqual([mode(data), mode(cache)], ['755', '755']);
      }
      const run = await runOnce(t, ws.build.binary, home);
      assert.equal(run.seen, '');
      seen.push({ before, data: mode(data), cache: mode(cache) });
      // The engine does keep the workspace's data and responses there.
      assert.ok(existsSync(path.join(data, 'cookies.sqlite')), 'cookies in the data folder');
      assert.ok(readdirSync(cache).length > 0, 'something cached in the cache folder');
    }
    assert.deepEqual(seen, [
      { before: 'absent', data: '700', cache: '700' },
      { before: '755', data: '700', cache: '700' },
    ]);
  });
});
