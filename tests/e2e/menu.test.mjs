// Menus the page builds, on the real build: a context menu chosen from with real pointer clicks,
// and the page's own application menu shown by F10 and reached by its item's shortcut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep, waitFor, windowGeometry, withScreenshotOnFailure } from './lib/desktop.mjs';
import { openAboutPanel, privateAccessibilityBus, readAccessible, readMenuBar } from './lib/accessibility.mjs';
import { inPage as pageRun, useTestWorkspace } from './lib/page.mjs';
import { pressKeys, xdotool } from './lib/input.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

// Page helpers: a channel whose messages are reported as `chosen`, and menu calls.
const prelude = `
  const internals = window.__SKIFF_INTERNALS__;
  const channel = () => '__CHANNEL__:' + internals.transformCallback((m) => {
    if (m && 'message' in m) report('chosen', m.message);
  });
  const menu = (command, args) => invoke('plugin:menu|' + command, args);`;

// The mapped top-level windows, as `xwininfo -root -children` lists them.
async function rootWindows() {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return stdout.split('\n').flatMap((line) => {
    const m = /^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/.exec(line);
    return m ? [{ id: m[1], width: +m[2], height: +m[3], x: +m[4], y: +m[5] }] : [];
  });
}

// The context menu whose top-left corner is at the screen point `at`.
async function contextMenuAt(at) {
  return waitFor('the context menu', async () => {
    for (const w of await rootWindows()) {
      if (Math.abs(w.x - at.x) <= 2 && Math.abs(w.y - at.y) <= 2 && w.height > 20) {
        const { stdout } = await run('xwininfo', ['-id', w.id]);
        if (/Map State: IsViewable/.test(stdout)) return w;
      }
    }
    return null;
  });
}

test('a context menu at a physical position: real clicks choose its items, flipping the check item', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `${prelude}
      const [rid] = await menu('new', { kind: 'Menu', handler: channel(), options: { items: [
        { id: 'check', text: 'Word Wrap', checked: false, handler: channel() },
        { id: 'plain', text: 'Reload Data', handler: channel() },
      ] } });
      const [checkRid] = await menu('get', { rid, kind: 'Menu', id: 'check' });
      const popup = () => menu('popup', { rid, kind: 'Menu',
          at: { Physical: { x: 100 * devicePixelRatio, y: 120 * devicePixelRatio } } })
        .then(async (value) => report('closed', { value,
          checked: await menu('is_checked', { rid: checkRid }) }));
      // The page shows the menu again when P is pressed.
      addEventListener('keydown', (e) => { if (e.key === 'p') popup(); });
      popup();
      return devicePixelRatio;`);
    assert.equal(out.value, 1, out.error);
    const content = await windowGeometry(out.id);
    const at = { x: content.x + 100, y: content.y + 120 };

    // Two items: the first fills the upper half of the menu, the second the lower.
    const clickItem = async (menuWindow, half) => {
      await xdotool('mousemove', '--sync', menuWindow.x + 30,
        menuWindow.y + Math.round(menuWindow.height * (half === 'upper' ? 0.3 : 0.7)));
      await sleep(300);
      await xdotool('click', 1);
    };
    await clickItem(await contextMenuAt(at), 'upper');
    assert.equal(await ws.server.result('chosen'), 'check');
    assert.deepEqual(await ws.server.result('closed'), { value: null, checked: true });

    ws.server.clear();
    await pressKeys(out.id, 'p');
    await clickItem(await contextMenuAt(at), 'lower');
    assert.equal(await ws.server.result('chosen'), 'plain');
    assert.deepEqual(await ws.server.result('closed'), { value: null, checked: true });
    await sleep(300);
    assert.deepEqual(ws.server.resultsFor('chosen'), ['plain'], 'chosen once');

    // Escape closes it with nothing chosen. The P before it is the first press after a menu
    // that the page opened from its own keydown: it still reaches the page.
    ws.server.clear();
    await pressKeys(out.id, 'p');
    await contextMenuAt(at);
    await xdotool('key', 'Escape');
    assert.deepEqual(await ws.server.result('closed'), { value: null, checked: true });
    assert.deepEqual(ws.server.resultsFor('chosen'), []);
  });
});

test('the page\'s own application menu: F10 shows it instead of the standard one, and its shortcut chooses its item', async (t) => {
  const env = await privateAccessibilityBus(t);
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `${prelude}
      const [rid] = await menu('new', { kind: 'Menu', handler: channel(), options: { items: [
        { id: 'tools', text: '&Tools', items: [
          { id: 'run', text: 'Run Report', accelerator: 'CmdOrCtrl + Shift + K', handler: channel() },
          { item: 'Separator' },
          { id: 'auto', text: 'Auto Save', checked: true, handler: channel() },
        ] },
        { id: '__skiff_window_menu__', text: 'Window', items: [{ item: 'Minimize' }] },
      ] } });
      const replaced = await menu('set_as_app_menu', { rid });
      return typeof replaced[0] === 'number' && typeof replaced[1] === 'string';`, { env });
    assert.equal(out.value, true, out.error);
    await pressKeys(out.id, 'F10');
    const read = await waitFor('the page\'s menu bar in the accessibility tree', async () => {
      const bar = await readMenuBar(env);
      return bar?.[0]?.[0] === 'Tools' ? bar : null;
    });
    assert.deepEqual(read, [
      ['Tools', ['Run Report <Primary><Shift>k', '---', 'Auto Save']],
      ['Window', ['Minimize <Primary>m']],
    ]);
    await pressKeys(out.id, 'Escape', 'Escape');
    await sleep(300);

    await pressKeys(out.id, 'ctrl+shift+k');
    assert.equal(await ws.server.result('chosen'), 'run');
    await sleep(300);
    assert.deepEqual(ws.server.resultsFor('chosen'), ['run'], 'chosen once');
  });
});

// A shortcut names the key and its modifiers: with Shift held, 1 types "!" and = types "+", yet
// the items for Shift+1 and Shift+= are the ones chosen, each once per press.
test('shortcuts with Shift and a digit, punctuation or letter key choose their item once per press', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const keys = [
      // xdotool's keys for the press, and the item that it chooses.
      { press: 'ctrl+shift+1', accelerator: 'CmdOrCtrl+Shift+1', id: 'one' },
      { press: 'ctrl+shift+equal', accelerator: 'CmdOrCtrl+Shift+=', id: 'equal' },
      { press: 'ctrl+shift+slash', accelerator: 'CmdOrCtrl+Shift+/', id: 'slash' },
      { press: 'ctrl+shift+bracketleft', accelerator: 'Ctrl+Shift+[', id: 'bracket' },
      { press: 'ctrl+shift+k', accelerator: 'Cmd+Shift+K', id: 'k' },
    ];
    const out = await inPage(t, `${prelude}
      const items = ${JSON.stringify(keys)}.map(({ id, accelerator }) =>
        ({ id, text: id, accelerator, handler: channel() }));
      const [rid] = await menu('new', { kind: 'Menu', handler: channel(), options: { items: [
        { text: 'Keys', items },
      ] } });
      await menu('set_as_app_menu', { rid });
      return true;`);
    assert.equal(out.value, true, out.error);
    for (const key of keys) {
      ws.server.clear();
      await pressKeys(out.id, key.press);
      assert.equal(await ws.server.result('chosen'), key.id, key.press);
      await sleep(300);
      assert.deepEqual(ws.server.resultsFor('chosen'), [key.id], `${key.press}: chosen once`);
    }
    // Without Shift the same key chooses nothing.
    ws.server.clear();
    await pressKeys(out.id, 'ctrl+1', 'ctrl+equal');
    await sleep(500);
    assert.deepEqual(ws.server.resultsFor('chosen'), []);
  });
});

// The About panel shows the name, the short version with the full one beside it, the copyright
// and the credits the page's About item carries; what the item leaves out is not shown.
test('a page\'s About items open panels that show their short version and credits', async (t) => {
  const env = await privateAccessibilityBus(t);
  await withScreenshotOnFailure(t, async () => {
    const panels = [
      { text: 'About Ledger',
        about: { name: 'Ledger', version: '2.4.1', shortVersion: '2.4', copyright: 'Copyright 2026 Ledger',
          credits: 'Drawings by Ada\nEngine by Charles' },
        labels: ['Ledger', '2.4 (2.4.1)', 'Copyright 2026 Ledger', 'Drawings by Ada\nEngine by Charles'] },
      { text: 'About Plain', about: { name: 'Plain', version: '1.0.0' }, labels: ['Plain', '1.0.0'] },
    ];
    const out = await inPage(t, `${prelude}
      const items = ${JSON.stringify(panels)}.map(({ text, about }) => ({ text, item: { About: about } }));
      const [rid] = await menu('new', { kind: 'Menu', handler: channel(), options: { items: [
        { text: 'Help', items },
      ] } });
      await menu('set_as_app_menu', { rid });
      return true;`, { env });
    assert.equal(out.value, true, out.error);
    for (const panel of panels) {
      await pressKeys(out.id, 'F10');
      const read = await openAboutPanel(env, panel.text);
      assert.deepEqual(read, { title: `About ${panel.about.name}`, labels: panel.labels }, panel.text);
      // The panel has the focus: Escape closes it.
      await xdotool('key', 'Escape');
      await waitFor('the About panel to close', async () =>
        ((await readAccessible(env, 'accessibility/read-about.py')) === null ? true : null));
    }
  });
});
