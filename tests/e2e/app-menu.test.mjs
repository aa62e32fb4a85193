// The application menu on the real build: Quit and Close Window from the keyboard, the menu bar
// that F10 shows over the page, and the Edit shortcuts in text fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindows, sleep, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { inPage as pageRun, useTestWorkspace } from './lib/page.mjs';
import { click, pressKeys, typeText } from './lib/input.mjs';
import { repoRoot } from './lib/desktop.mjs';
import { privateAccessibilityBus } from './lib/session.mjs';
import path from 'node:path';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

const listenForClose = `
  const internals = window.__SKIFF_INTERNALS__;
  const handler = internals.transformCallback((e) => report('event', e.event));
  await invoke('plugin:event|listen', { event: 'skiff://close-requested',
                                        target: { kind: 'Window', label: 'main' }, handler });
  return 'listening';`;

test('Ctrl+Q ends the process with status 0 while the page holds the close request', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, listenForClose);
    assert.equal(out.value, 'listening', out.error);
    await pressKeys(out.id, 'ctrl+q');
    const result = await out.exited;
    assert.equal(result.code, 0);
    assert.deepEqual(ws.server.resultsFor('event'), [], 'no close request');
  });
});

test('Ctrl+W asks the window to close: a listening page keeps it, hearing the request once', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, listenForClose);
    assert.equal(out.value, 'listening', out.error);
    await pressKeys(out.id, 'ctrl+w');
    assert.equal(await ws.server.result('event'), 'skiff://close-requested');
    await sleep(800);
    assert.deepEqual(ws.server.resultsFor('event'), ['skiff://close-requested']);
    assert.deepEqual(await findWindows('VELTA'), [out.id]);
    assert.equal(out.child.exitCode, null);
  });
});

test('Ctrl+W closes a window nobody holds, and the process ends with status 0', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `return 'up';`);
    assert.equal(out.value, 'up', out.error);
    await pressKeys(out.id, 'ctrl+w');
    const result = await out.exited;
    assert.equal(result.code, 0);
  });
});

// The mean brightness (0 to 1) of the top `rows` of the window's content: the page is white.
async function topStripBrightness(id, rows = 20) {
  const { stdout } = await run('sh', ['-c',
    `import -window ${Number(id)} png:- | convert png:- -crop 100%x${rows}+0+0 -colorspace Gray -format '%[fx:mean]' info:`]);
  return Number(stdout.trim());
}

test('F10 lays the menu bar over the page without resizing it; its items act; Escape hides it', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      document.body.style.margin = '0';
      addEventListener('resize', () => report('resized', [innerWidth, innerHeight]));
      ${listenForClose.replace("return 'listening';", '')}
      return [innerWidth, innerHeight];`);
    assert.deepEqual(out.value, [1280, 860], out.error);
    assert.ok(await topStripBrightness(out.id) > 0.99, 'no bar at first');
    await pressKeys(out.id, 'F10');
    await waitFor('the menu bar', async () => (await topStripBrightness(out.id)) < 0.98);
    // Over to File, then its one item: Close Window, which a listening page holds.
    await pressKeys(out.id, 'Right', 'Down', 'Return');
    assert.equal(await ws.server.result('event'), 'skiff://close-requested');
    await waitFor('the bar to hide after the choice', async () => (await topStripBrightness(out.id)) > 0.99);
    await pressKeys(out.id, 'F10');
    await waitFor('the menu bar again', async () => (await topStripBrightness(out.id)) < 0.98);
    await pressKeys(out.id, 'Escape', 'Escape');
    await waitFor('the bar to hide after Escape', async () => (await topStripBrightness(out.id)) > 0.99);
    await ws.server.expectNoResult('resized', { withinMs: 300 });
    assert.deepEqual(ws.server.resultsFor('event'), ['skiff://close-requested']);
  });
});

test('Ctrl+A, Ctrl+C in one text field and Ctrl+V in another copies the text', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      document.body.insertAdjacentHTML('beforeend',
        '<input id="a" style="position:fixed;left:10px;top:100px;width:300px" value="copied text">' +
        '<input id="b" style="position:fixed;left:10px;top:200px;width:300px">');
      document.getElementById('b').addEventListener('input', (e) => report('pasted', e.target.value));
      return 'fields';`);
    assert.equal(out.value, 'fields', out.error);
    await click(out.id, { x: 60, y: 110 });
    await pressKeys(out.id, 'ctrl+a', 'ctrl+c');
    await click(out.id, { x: 60, y: 210 });
    await pressKeys(out.id, 'ctrl+v');
    assert.equal(await ws.server.result('pasted'), 'copied text');
    await typeText(out.id, '!');
    assert.equal(await ws.server.result('pasted'), 'copied text!');
  });
});

const reader = path.join(repoRoot, 'tests', 'e2e', 'tools', 'read-menu-bar', 'read-menu-bar.py');

test('F10 shows the menu bar, and its menus read as the standard menu with their shortcuts', async (t) => {
  const env = await privateAccessibilityBus(t);
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `return 'up';`, { env });
    assert.equal(out.value, 'up', out.error);
    await pressKeys(out.id, 'F10');
    const bar = await waitFor('the menu bar in the accessibility tree', async () => {
      const { stdout } = await run('/usr/bin/python3', [reader, 'velta-desktop'],
        { env: { ...process.env, ...env } });
      return JSON.parse(stdout);
    });
    const item = (name, shortcut = '') => `${name}${shortcut ? ` ${shortcut}` : ''}`;
    const read = bar.menus.map((m) => [m.name, m.items.map((i) =>
      (i.role === 'separator' ? '---' : item(i.name, i.shortcut)))]);
    assert.deepEqual(read, [
      ['VELTA', ['About VELTA', '---', 'Hide VELTA <Primary>h', '---', 'Quit VELTA <Primary>q']],
      ['File', ['Close Window <Primary>w']],
      ['Edit', ['Undo <Primary>z', 'Redo <Primary><Shift>z', '---', 'Cut <Primary>x',
        'Copy <Primary>c', 'Paste <Primary>v', 'Select All <Primary>a']],
      ['View', ['Toggle Full Screen F11']],
      ['Window', ['Minimize <Primary>m', 'Zoom', '---', 'Close Window <Primary>w']],
      ['Help', []],
    ]);
  });
});
