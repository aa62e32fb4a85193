// The web view on the real engine: loading the workspace, pop-ups, downloads, the page's title,
// history buttons, a crashed content process, the local scheme, file drops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  findWindows, waitFor, sleep, withScreenshotOnFailure,
} from './lib/desktop.mjs';
import { useTestWorkspace } from './lib/page.mjs';
import { killContentProcess } from './lib/content-process.mjs';
import { click, pressBackButton } from './lib/input.mjs';
import { dropFiles } from './lib/drag.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const page = (body, { title = 'Test page' } = {}) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>` +
  `<script src="/__harness.js"></script></head><body>${body}</body></html>`;

// Reports, then (on the first visit only) follows a link to the second page. The report is sent
// before leaving, so it arrives once.
// Every showing of the first page, from the network or from the back-forward cache, reports
// 'first-shown'.
const firstPage = page(`<a id="next" href="/app/second">next</a><script>
  addEventListener('pageshow', () => report('first-shown', location.href));
  report('first', location.href).then(() => {
    if (!sessionStorage.went) { sessionStorage.went = 1; document.getElementById('next').click(); }
  });</script>`);


// Starts the shell with a private HOME, so nothing it might save lands anywhere shared.
async function startShell(t) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  mkdirSync(path.join(home, '.config'));
  writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const { child, exited } = ws.launch({ env: { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') } });
  t.after(() => child.kill('SIGKILL'));
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  return { child, exited, home, id };
}

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

test('the workspace loads; its title, pop-ups and new-window links open nothing', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', page(`
    <a id="blank" target="_blank" href="https://velta.test/blank-target">blank</a>
    <script>
      const opened = window.open('https://velta.test/popup');
      document.getElementById('blank').click();
      report('loaded', { href: location.href, opened: opened === null ? null : 'a window' });
    </script>`, { title: 'Page Title' }));
  const { id } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    const loaded = await ws.server.result('loaded');
    assert.equal(loaded.href, 'https://velta.test/app/');
    assert.equal(loaded.opened, null);
    await sleep(1000);
    assert.deepEqual(await findWindows('VELTA'), [id], 'one window, still titled VELTA');
    assert.deepEqual(await findWindows('Page Title'), []);
    assert.equal(ws.server.requestsFor({ path: '/popup' }).length, 0);
    assert.equal(ws.server.requestsFor({ path: '/blank-target' }).length, 0);
  });
});

// The workspace's own downloads are in downloads.test.mjs.
test('a download link on another origin\'s page saves nothing', async (t) => {
  ws.server.clear();
  ws.server.route('/file.bin', { status: 200, headers: { 'content-type': 'application/octet-stream' }, body: 'x'.repeat(4096) });
  ws.server.route('/app/', page(`<script>location.href = 'https://evil.test/downloads';</script>`));
  ws.server.route('/downloads', page(`
    <a id="dl" download href="/file.bin">download</a>
    <script>
      document.getElementById('dl').click();
      report('clicked', true);
    </script>`), { host: 'evil.test' });
  const { home } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('clicked');
    await sleep(1500);
    const saved = filesUnder(home).filter((f) => /file\.bin/.test(f));
    assert.deepEqual(saved, []);
  });
});

test('mouse button 4 goes back unless a mouseup listener prevents it', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', firstPage);
  ws.server.route('/app/second', page(`<div style="width:100vw;height:100vh"></div><script>
    report('second', location.href);
    addEventListener('mousedown', (e) => report('down', { button: e.button, x: e.clientX }));
    addEventListener('mouseup', (e) => {
      report('up', { button: e.button });
      if (sessionStorage.prevent === '1') e.preventDefault();
    });
    sessionStorage.prevent = sessionStorage.prevent === undefined ? '1' : '0';
    report('armed', sessionStorage.prevent);
  </script>`));
  const { id } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('first');
    await ws.server.result('second');
    assert.equal(await ws.server.result('armed'), '1');
    await pressBackButton(id, { x: 200, y: 200 });
    assert.deepEqual(await ws.server.result('down'), { button: 3, x: 200 });
    assert.deepEqual(await ws.server.result('up'), { button: 3 });
    await sleep(1500);
    assert.equal(ws.server.resultsFor('first-shown').length, 1, 'the first page was not shown again');
  });
});

test('quick presses of the back button count as the desktop counts double and triple clicks', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', page(`<div style="width:100vw;height:100vh"></div><script>
    addEventListener('mousedown', (e) => report('down', { button: e.button, detail: e.detail }));
    addEventListener('mouseup', (e) => { e.preventDefault(); report('up', { button: e.button, detail: e.detail }); });
    report('ready', true);
  </script>`));
  const { id } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('ready');
    // Three clicks well inside the double-click time (one xdotool run, 80 ms apart, so a busy
    // machine does not stretch the gaps), then one after a pause.
    await click(id, { x: 200, y: 200, button: 8, repeat: 3 });
    await sleep(1500);
    await click(id, { x: 200, y: 200, button: 8 });
    await waitFor('every press and release reported', async () => ws.server.resultsFor('up').length === 4);
    const details = (name) => ws.server.resultsFor(name).map((r) => r.detail);
    assert.deepEqual(details('down'), [1, 2, 3, 1]);
    assert.deepEqual(details('up'), [1, 2, 3, 1]);
    assert.ok([...ws.server.resultsFor('down'), ...ws.server.resultsFor('up')].every((r) => r.button === 3));
  });
});

test('mouse button 4 steps back in history', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', firstPage);
  ws.server.route('/app/second', page(`<div style="width:100vw;height:100vh"></div><script>
    report('second', location.href);</script>`));
  const { id } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('first');
    await ws.server.result('second');
    await sleep(300);
    assert.equal(ws.server.resultsFor('first-shown').length, 1);
    await pressBackButton(id, { x: 200, y: 200 });
    await waitFor('the first page shown again', async () => ws.server.resultsFor('first-shown').length === 2);
  });
});

test('a killed content process is followed by a reload', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', page(`<script>report('loaded', performance.now())</script>`));
  const { child } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('loaded');
    // The content process is a descendant of the shell (inside the sandbox); one found may
    // have ended by the time it is killed.
    await killContentProcess(child.pid);
    await ws.server.result('loaded', { timeoutMs: 20000 });
  });
});

test('the local scheme answers the page with its origin, and the local page forwards to the workspace', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', page(`<script>
    (async () => {
      if (sessionStorage.visited) { report('back-at-workspace', location.href); return; }
      sessionStorage.visited = 1;
      const r = await fetch('skiff://localhost/');
      report('local', {
        status: r.status,
        type: r.headers.get('content-type'),
        origin: r.headers.get('access-control-allow-origin'),
        csp: r.headers.get('content-security-policy'),
        length: r.headers.get('content-length'),
        body: await r.text(),
      });
      location.href = 'skiff://localhost/';
    })().catch((e) => report('local', { error: String(e) }));
  </script>`));
  await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    const local = await ws.server.result('local');
    assert.equal(local.error, undefined);
    assert.equal(local.status, 200);
    assert.equal(local.type, 'text/html');
    // The page could read the answer at all only because its access-control-allow-origin
    // named the page's origin (the header itself is not exposed to page scripts).
    assert.equal(local.csp, null);
    assert.equal(Number(local.length), Buffer.byteLength(local.body));
    assert.match(local.body, /<meta http-equiv="refresh" content="0;url=https:\/\/velta\.test\/app\/">/);
    assert.equal(await ws.server.result('back-at-workspace'), 'https://velta.test/app/');
  });
});

test("a dropped file never reaches the page's own drop handlers", async (t) => {
  ws.server.clear();
  ws.server.route('/app/', page(`<div style="width:100vw;height:100vh"></div><script>
    for (const type of ['dragenter', 'dragover', 'drop']) {
      addEventListener(type, (e) => { e.preventDefault(); report('page-' + type, true); });
    }
    report('ready', true);
  </script>`));
  const { id } = await startShell(t);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('ready');
    await dropFiles([path.join(os.tmpdir(), 'velta drop.txt')], id, { x: 300, y: 300 });
    await ws.server.expectNoResult('page-drop', { withinMs: 1500 });
    await ws.server.expectNoResult('page-dragenter', { withinMs: 100 });
  });
});
