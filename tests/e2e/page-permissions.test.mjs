// What the workspace may ask of the desktop beyond the bridge: desktop notifications and reading
// the clipboard are the application's own documents' to have, without a prompt, in the window or
// in a frame; any other origin is refused, silently, wherever it sits. Notifications go to a stand-in org.freedesktop.Notifications service on a
// private session bus; the clipboard holds text that another process put there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { findWindows, repoRoot, sleep, startWindowManager, stopWindowManager, waitFor,
  withScreenshotOnFailure } from './lib/desktop.mjs';
import { activeWindow, click, focusWindow } from './lib/input.mjs';
import { harness } from './lib/page.mjs';
import { privateBus } from './lib/session.mjs';
import { startTestWorkspace } from './lib/workspace.mjs';

const tools = path.join(repoRoot, 'tests', 'e2e', 'tools');

let ws;
before(async () => {
  await startWindowManager();
  ws = await startTestWorkspace();
});
after(async () => {
  await ws?.close();
  await stopWindowManager();
});

// A helper process that prints "ready" when it is set up; resolves { child, lines } where
// `lines` collects every later line of its standard output.
async function helper(t, command, args, env = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  const lines = [];
  await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => (line === 'ready' ? resolve() : lines.push(line)));
    child.once('exit', (code) => reject(new Error(`${path.basename(args[0] ?? command)} exited (${code})`)));
  });
  return { child, lines };
}

async function launch(t, env = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  const { child } = ws.launch({ env: { HOME: home, ...env } });
  t.after(() => child.kill('SIGKILL'));
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  return { id, child };
}

// Reports the permission it finds; a click on the page-wide button asks for it (the engine
// answers a request only during a user's gesture) and shows one notification.
const notifyingPage = () => `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
  <body style="margin:0"><button id="ask" style="width:100vw;height:100vh">ask</button><script>
  document.getElementById('ask').addEventListener('click', async () => {
    const answer = await Notification.requestPermission();
    const shown = new Notification('t', { body: 'b' });
    shown.onshow = () => report('shown', location.host);
    shown.onerror = () => report('not-shown', location.host);
    shown.onclick = () => report('clicked', location.host);
    report('permission', { host: location.host, answer, after: Notification.permission });
  });
  navigator.permissions.query({ name: 'notifications' }).then((state) =>
    report('ready', { host: location.host, permission: Notification.permission, state: state.state }));
</script></body></html>`;

test('the workspace notifies through the desktop, and a click on the notification brings the window back', async (t) => {
  const bus = await privateBus(t);
  const service = await helper(t, '/usr/bin/python3', [path.join(tools, 'notifications', 'notifications.py')],
    { DBUS_SESSION_BUS_ADDRESS: bus.address });
  const notifies = () => service.lines.map((l) => JSON.parse(l)).filter((c) => c.method === 'Notify');
  ws.server.clear();
  ws.server.route('/app/', notifyingPage());
  ws.server.route('/elsewhere', notifyingPage(), { host: 'evil.test' });
  const { id } = await launch(t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  await withScreenshotOnFailure(t, async () => {
    // Granted before the page asks, and when it asks.
    assert.deepEqual(await ws.server.result('ready'),
      { host: 'velta.test', permission: 'granted', state: 'granted' });
    await click(id, { x: 300, y: 300 });
    assert.deepEqual(await ws.server.result('permission'),
      { host: 'velta.test', answer: 'granted', after: 'granted' });
    const [call] = await waitFor('the Notify call', async () => (notifies().length ? notifies() : null));
    assert.equal(call.summary, 't');
    assert.equal(call.body, 'b');
    assert.ok(call.actions.includes('default'), 'clickable');
    assert.equal(await ws.server.result('shown'), 'velta.test');

    // The user is in another application when the notification is clicked.
    const other = spawn('xmessage', ['-geometry', '300x100+50+50', 'another application']);
    t.after(() => other.kill());
    const [otherId] = await waitFor('the other window', async () => {
      const ids = await findWindows('xmessage');
      return ids.length ? ids : null;
    });
    await focusWindow(otherId);
    service.child.stdin.write(`activate ${call.id}\n`);
    await waitFor('the VELTA window to be active', async () =>
      (await activeWindow()) === String(Number(id)) || null, { timeoutMs: 5000 });
    assert.equal(await ws.server.result('clicked'), 'velta.test');
    assert.equal(notifies().length, 1);
  });
});

test('a page of another origin is told no at once and nothing reaches the desktop', async (t) => {
  const bus = await privateBus(t);
  const service = await helper(t, '/usr/bin/python3', [path.join(tools, 'notifications', 'notifications.py')],
    { DBUS_SESSION_BUS_ADDRESS: bus.address });
  ws.server.clear();
  ws.server.route('/app/', `<!doctype html><script>location.href = 'https://evil.test/elsewhere';</script>`);
  ws.server.route('/elsewhere', notifyingPage(), { host: 'evil.test' });
  const { id } = await launch(t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  await withScreenshotOnFailure(t, async () => {
    // Never granted; the engine words the refusal its own way ("default", "prompt").
    const ready = await ws.server.result('ready');
    assert.equal(ready.host, 'evil.test');
    assert.notEqual(ready.permission, 'granted');
    assert.notEqual(ready.state, 'granted');
    await click(id, { x: 300, y: 300 });
    const permission = await ws.server.result('permission');
    assert.equal(permission.host, 'evil.test');
    assert.equal(permission.answer, 'denied');
    assert.equal(await ws.server.result('not-shown'), 'evil.test');
    await sleep(500);
    assert.deepEqual(service.lines, []);
    assert.deepEqual(ws.server.resultsFor('shown'), []);
  });
});

// A page-wide button that reads the clipboard when clicked (a read needs the user's gesture).
// The workspace's page goes on to a page of another origin once it has read.
const readingPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
  <body style="margin:0"><button id="read" style="width:100vw;height:100vh">read</button><script>
  document.getElementById('read').addEventListener('click', async () => {
    await navigator.clipboard.readText().then(
      (text) => report('read', { host: location.host, text }),
      (error) => report('read', { host: location.host, error: error.name }));
    if (location.host === 'velta.test') location.href = 'https://evil.test/elsewhere';
  });
  report('ready', location.host);
</script></body></html>`;

test('the workspace reads what another application copied; another origin is refused', async (t) => {
  const copied = `copied elsewhere ${process.pid} \u00e9\u4e2d`;
  await helper(t, '/usr/bin/python3', [path.join(tools, 'clipboard', 'clipboard.py'), copied]);
  ws.server.clear();
  ws.server.route('/app/', readingPage);
  ws.server.route('/elsewhere', readingPage, { host: 'evil.test' });
  const { id } = await launch(t);
  await withScreenshotOnFailure(t, async () => {
    assert.equal(await ws.server.result('ready'), 'velta.test');
    await click(id, { x: 300, y: 300 });
    assert.deepEqual(await ws.server.result('read'), { host: 'velta.test', text: copied });
    assert.equal(await ws.server.result('ready'), 'evil.test');
    await click(id, { x: 300, y: 300 });
    assert.deepEqual(await ws.server.result('read'), { host: 'evil.test', error: 'NotAllowedError' });
    assert.deepEqual(await findWindows('VELTA'), [id]);
  });
});

// Frames inside the workspace. Each document shows a column of buttons, one per row: read the
// clipboard as text, read it as items, ask for notifications (and show one), hand the focus to
// the top document before reading (as a hostile frame would), read through a frame the page
// makes (at about:blank, of the page's own origin), and query notifications from a worker. It
// reports what it finds on load and what each click got, under its own name.
const rows = ['text', 'items', 'notify', 'text-after-top-focus', 'text-in-new-frame', 'query-in-worker'];
const rowHeight = 120;
const columnWidth = 320;

const askingDocument = (name) => `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
  <body style="margin:0">${rows.map((row) =>
    `<button id="${row}" style="display:block;width:100%;height:${rowHeight}px">${row}</button>`).join('')}
  <script>
  const name = ${JSON.stringify(name)};
  const failed = (error) => ({ error: error.name });
  const notifications = [];
  const query = (permission) => navigator.permissions.query({ name: permission })
    .then((state) => state.state, failed);
  const asks = {
    text: () => navigator.clipboard.readText().then((text) => ({ text }), failed),
    items: () => navigator.clipboard.read().then(async (items) => {
      const item = items.find((i) => i.types.includes('text/plain'));
      return item ? { text: await (await item.getType('text/plain')).text() } : { types: items.map((i) => i.types) };
    }, failed),
    notify: async () => {
      const answer = await Notification.requestPermission();
      // Kept, so that its events still come when it has been shown.
      const shown = new Notification(name, { body: 'from ' + name });
      notifications.push(shown);
      shown.onshow = () => report('shown', name);
      shown.onerror = () => report('not-shown', name);
      return { answer, permission: Notification.permission, state: await query('notifications') };
    },
    'text-after-top-focus': () => { top.focus(); return asks.text(); },
    'text-in-new-frame': () => {
      const frame = document.body.appendChild(document.createElement('iframe'));
      return frame.contentWindow.navigator.clipboard.readText().then((text) => ({ text }), failed);
    },
    'query-in-worker': () => new Promise((resolve) => {
      const worker = new Worker(URL.createObjectURL(new Blob([
        "navigator.permissions.query({ name: 'notifications' }).then((s) => postMessage(s.state));"])));
      worker.onmessage = (event) => resolve({ state: event.data });
    }),
  };
  for (const row of ${JSON.stringify(rows)}) {
    document.getElementById(row).addEventListener('click', async () =>
      report('asked', { name, row, got: await asks[row]() }));
  }
  query('notifications').then((state) =>
    report('ready', { name, origin: location.origin, permission: Notification.permission, state }));
</script></body></html>`;

// The workspace's own column first, then one column per frame, with what each document gets:
// on load (`ready`: what permissions.query says of notifications), and from its buttons. The
// engine has its own say in two places. It refuses a notification request from any frame whose
// origin is not the top document's, without asking the shell, whatever permission that origin
// holds (the www frame keeps the one granted up front: it may notify, its request says no). And
// it words a refusal of notifications "prompt" until the top document's origin has made a
// notification request in this run. A worker cannot say which document it works for, so its
// query is refused, in every document.
const granted = { answer: 'granted', permission: 'granted', state: 'granted' };
const framedDocuments = [
  { name: 'workspace', url: 'https://velta.test/app/', own: true, ready: 'granted', notify: granted },
  { name: 'cross-origin frame', url: 'https://evil.test/frame', own: false, ready: 'prompt',
    notify: { answer: 'denied', permission: 'default', state: 'denied' } },
  { name: 'same-origin frame', url: 'https://velta.test/frame', own: true, ready: 'granted', notify: granted },
  { name: 'www frame', url: 'https://www.velta.test/frame', own: true, ready: 'granted',
    notify: { ...granted, answer: 'denied' } },
];

// The visible top-level windows of a process, by id.
async function visibleWindowsOf(pid) {
  const { stdout } = await promisify(execFile)('xdotool', ['search', '--onlyvisible', '--pid', String(pid)])
    .catch(() => ({ stdout: '' }));
  return stdout.split('\n').filter(Boolean);
}

test('in frames of the workspace, only documents of its own origins read the clipboard and notify', async (t) => {
  const copied = `copied elsewhere ${process.pid} \u00e9\u4e2d`;
  await helper(t, '/usr/bin/python3', [path.join(tools, 'clipboard', 'clipboard.py'), copied]);
  const bus = await privateBus(t);
  const service = await helper(t, '/usr/bin/python3', [path.join(tools, 'notifications', 'notifications.py')],
    { DBUS_SESSION_BUS_ADDRESS: bus.address });
  ws.server.clear();
  const frames = framedDocuments.slice(1).map((d, i) =>
    `<iframe src="${d.url}" style="position:fixed;top:0;left:${(i + 1) * columnWidth}px;` +
    `width:${columnWidth}px;height:${rows.length * rowHeight}px;border:0"></iframe>`).join('');
  ws.server.route('/app/', askingDocument('workspace').replace('<script>', `${frames}<script>`)
    .replace(/display:block;width:100%/g, `display:block;width:${columnWidth}px`));
  for (const d of framedDocuments.slice(1)) {
    const url = new URL(d.url);
    ws.server.route(url.pathname, askingDocument(d.name), { host: url.hostname });
  }
  const { id, child } = await launch(t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  await withScreenshotOnFailure(t, async () => {
    const byName = (a, b) => a.name.localeCompare(b.name);
    const ready = [];
    for (let i = 0; i < framedDocuments.length; ++i) ready.push(await ws.server.result('ready', { timeoutMs: 20000 }));
    assert.deepEqual(ready.map(({ name, origin, state }) => ({ name, origin, state })).sort(byName),
      framedDocuments.map((d) => ({ name: d.name, origin: new URL(d.url).origin, state: d.ready })).sort(byName));

    // Every button of every document; the focus moves into the cross-origin frame from the
    // workspace and from a same-origin frame, and out of it to the others.
    const order = ['workspace', 'cross-origin frame', 'same-origin frame', 'cross-origin frame', 'www frame'];
    const got = [];
    const expected = [];
    for (const name of order) {
      const column = framedDocuments.findIndex((d) => d.name === name);
      const { own, notify } = framedDocuments[column];
      const clipboard = own ? { text: copied } : { error: 'NotAllowedError' };
      for (const [r, row] of rows.entries()) {
        await click(id, { x: column * columnWidth + columnWidth / 2, y: r * rowHeight + rowHeight / 2 });
        got.push(await ws.server.result('asked'));
        expected.push({ name, row, got: { notify, 'query-in-worker': { state: 'denied' } }[row] ?? clipboard });
      }
    }
    assert.deepEqual(got, expected);

    // The workspace's own documents notified, once each; nothing of the cross-origin frame's
    // reached the desktop, and no window other than the main one showed.
    const own = framedDocuments.filter((d) => d.own).map((d) => d.name).sort();
    // The assertions below say what is missing if this times out.
    await waitFor('every notification shown or refused', async () =>
      (ws.server.resultsFor('shown').length + ws.server.resultsFor('not-shown').length >= order.length ? true : null))
      .catch(() => {});
    await sleep(500);
    assert.deepEqual(ws.server.resultsFor('shown').sort(), own);
    assert.deepEqual(ws.server.resultsFor('not-shown'), ['cross-origin frame', 'cross-origin frame']);
    const notifies = service.lines.map((l) => JSON.parse(l)).filter((c) => c.method === 'Notify');
    assert.deepEqual(notifies.map((c) => c.summary).sort(), own);
    assert.deepEqual(await visibleWindowsOf(child.pid), [String(Number(id))]);
  });
});
