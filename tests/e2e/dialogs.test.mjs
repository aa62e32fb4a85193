// The engine's own script dialogs (alert, confirm, prompt and the leave-page question) are
// widgets inside the web view that hold the keyboard while they show: real keys must reach them,
// Return answering and Escape cancelling, and once a dialog has gone the next press reaches the
// page exactly once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findWindows, sleep, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, useTestWorkspace } from './lib/page.mjs';
import { click, focusWindow, pressKeys, typeText } from './lib/input.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

// A page-wide button; a real click runs `ask` (a dialog), whose answer the page reports. Every
// keydown the page sees is reported as it comes, with how many it has seen in all.
const dialogPage = (ask) => `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body style="margin:0"><button id="go" style="width:100vw;height:100vh">go</button><script>
  let downs = 0;
  addEventListener('keydown', (e) => { downs += 1; report('keydown', { key: e.key, downs }); });
  document.getElementById('go').addEventListener('click', () => {
    report('asking', true);
    // The report leaves before the dialog blocks the page's thread.
    setTimeout(() => report('answer', { value: (${ask})() }), 200);
  });
  report('ready', location.href);
</script></body></html>`;

async function start(t, page) {
  ws.server.clear();
  ws.server.route('/app/', page);
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  const { child } = ws.launch({ env: { HOME: home } });
  t.after(() => child.kill('SIGKILL'));
  await ws.server.result('ready', { timeoutMs: 20000 });
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  await focusWindow(id);
  return id;
}

// Clicks the page's button and waits until its dialog is on screen.
async function openDialog(id) {
  await click(id);
  await ws.server.result('asking');
  await sleep(1200);
}

// After a dialog: one press of "y" reaches the page as exactly one keydown, and nothing else.
async function nextPressReachesPage(id) {
  const before = ws.server.resultsFor('keydown').length;
  await pressKeys(id, 'y');
  await waitFor('the keydown of y', async () => ws.server.resultsFor('keydown').length > before);
  await sleep(700);
  const after = ws.server.resultsFor('keydown').slice(before).map((k) => k.key);
  assert.deepEqual(after, ['y'], 'the press after the dialog reached the page once');
}

// What is asked, the keys pressed at the dialog, and what the page gets back.
const cases = [
  { name: 'alert closed by Return', ask: '() => (alert("hello"), "closed")', keys: ['Return'], answer: 'closed' },
  { name: 'alert closed by Escape', ask: '() => (alert("hello"), "closed")', keys: ['Escape'], answer: 'closed' },
  { name: 'confirm answered by Return', ask: '() => confirm("sure?")', keys: ['Return'], answer: true },
  { name: 'confirm answered by Escape', ask: '() => confirm("sure?")', keys: ['Escape'], answer: false },
  { name: 'prompt answered by typing and Return', ask: '() => prompt("name?", "")', type: 'velta', keys: ['Return'], answer: 'velta' },
  { name: 'prompt cancelled by Escape', ask: '() => prompt("name?", "")', type: 'velta', keys: ['Escape'], answer: null },
];

for (const c of cases) {
  test(`script dialog: ${c.name}`, async (t) => {
    const id = await start(t, dialogPage(c.ask));
    await withScreenshotOnFailure(t, async () => {
      await openDialog(id);
      if (c.type) await typeText(id, c.type);
      await pressKeys(id, ...c.keys);
      const { value } = await ws.server.result('answer', { timeoutMs: 5000 });
      assert.equal(value, c.answer);
      assert.deepEqual(ws.server.resultsFor('keydown'), [], 'the dialog kept its keys from the page');
      await nextPressReachesPage(id);
      assert.equal(ws.server.resultsFor('answer').length, 1, 'one answer');
    });
  });
}

// A page that holds on to itself when left; each load reports how many loads it has had in this
// tab. The real click gives the page the user's gesture that the leave-page question needs.
const leavingPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body style="margin:0"><button id="go" style="width:100vw;height:100vh">go</button><script>
  const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
  sessionStorage.setItem('loads', String(loads));
  let downs = 0;
  addEventListener('keydown', (e) => { downs += 1; report('keydown', { key: e.key, downs }); });
  addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });
  document.getElementById('go').addEventListener('click', () => {
    report('asking', true);
    setTimeout(() => location.reload(), 200);
  });
  report('loaded', loads);
</script></body></html>`;

test('the leave-page question: Escape stays, Return leaves', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', leavingPage);
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  const { child } = ws.launch({ env: { HOME: home } });
  t.after(() => child.kill('SIGKILL'));
  assert.equal(await ws.server.result('loaded', { timeoutMs: 20000 }), 1);
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  await withScreenshotOnFailure(t, async () => {
    await focusWindow(id);
    await openDialog(id);
    await pressKeys(id, 'Escape');
    await sleep(1500);
    assert.deepEqual(ws.server.resultsFor('loaded'), [1], 'the page stayed');
    await nextPressReachesPage(id);

    await openDialog(id);
    await pressKeys(id, 'Return');
    assert.equal(await ws.server.result('loaded', { timeoutMs: 5000 }), 2, 'the page reloaded');
    const before = ws.server.resultsFor('keydown').length;
    await nextPressReachesPage(id);
    assert.equal(ws.server.resultsFor('keydown')[before].downs, 1, 'the new document counts afresh');
  });
});
