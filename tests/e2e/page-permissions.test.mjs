// What the workspace may ask of the desktop beyond the bridge: desktop notifications and reading
// the clipboard are the application's own pages' to have, without a prompt; any other origin is
// refused, silently. Notifications go to a stand-in org.freedesktop.Notifications service on a
// private session bus; the clipboard holds text that another process put there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { findWindows, repoRoot, sleep, startWindowManager, stopWindowManager, waitFor,
  withScreenshotOnFailure } from './lib/desktop.mjs';
import { activeWindow, click, focusWindow } from './lib/input.mjs';
import { harness, launch } from './lib/page.mjs';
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
  const { id } = await launch(ws, t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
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
  const { id } = await launch(ws, t, { DBUS_SESSION_BUS_ADDRESS: bus.address });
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
  const { id } = await launch(ws, t);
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
