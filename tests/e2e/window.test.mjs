// The window and web view queries on the real build, checked against what the X server and the
// window manager report; drag regions under real clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  withScreenshotOnFailure, windowGeometry, frameGeometry, screenSize, sleep, waitFor,
} from './lib/desktop.mjs';
import { inPage as pageRun, useTestWorkspace } from './lib/page.mjs';
import { buttonDown, buttonUp, click, xdotool } from './lib/input.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

// Runs the window queries once the window manager has placed the window.
const queries = `
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const q = {};
  for (const c of ['inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor',
    'title', 'available_monitors', 'primary_monitor', 'current_monitor', 'is_maximized',
    'is_visible', 'is_decorated', 'is_enabled', 'get_all_windows']) {
    q[c] = await invoke('plugin:window|' + c);
  }
  q.webview_size = await invoke('plugin:webview|webview_size');
  q.webview_position = await invoke('plugin:webview|webview_position');
  q.get_all_webviews = await invoke('plugin:webview|get_all_webviews');
  q.failures = [];
  for (const [cmd, args] of [['plugin:window|inner_size', { label: 'other' }],
    ['plugin:webview|webview_size', { label: 'other' }], ['plugin:window|activity_name', {}],
    ['plugin:window|start_dragging', {}]]) {
    try { q.failures.push({ cmd, value: await invoke(cmd, args) }); }
    catch (e) { q.failures.push({ cmd, error: e }); }
  }
  return q;`;

test('sizes and positions agree with the X server; the title is the window\'s', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, queries, { head: '<title>The page has its own title</title>' });
    assert.equal(out.error, undefined, out.error);
    const q = out.value;
    const client = await windowGeometry(out.id);
    const frame = await frameGeometry(out.id);
    assert.deepEqual(q.inner_size, { width: client.width, height: client.height });
    assert.deepEqual(q.inner_position, { x: client.x, y: client.y });
    assert.deepEqual(q.outer_size, { width: frame.width, height: frame.height });
    assert.deepEqual(q.outer_position, { x: frame.x, y: frame.y });
    // Openbox decorates the window: the frame is larger and holds the content.
    assert.ok(frame.height > client.height, `frame ${frame.height} over content ${client.height}`);
    assert.deepEqual(q.inner_size, { width: 1280, height: 860 });
    assert.equal(q.scale_factor, 1);
    assert.equal(q.title, 'VELTA');
    assert.equal(q.is_maximized, false);
    assert.equal(q.is_visible, true);
    assert.equal(q.is_decorated, true);
    assert.equal(q.is_enabled, true);
    assert.deepEqual(q.get_all_windows, ['main']);
    assert.deepEqual(q.webview_size, q.inner_size);
    assert.deepEqual(q.webview_position, { x: 0, y: 0 });
    assert.deepEqual(q.get_all_webviews, [{ window_label: 'main', label: 'main' }]);
    assert.deepEqual(q.failures, [
      { cmd: 'plugin:window|inner_size', error: 'window not found' },
      { cmd: 'plugin:webview|webview_size', error: 'webview not found' },
      { cmd: 'plugin:window|activity_name', error: 'Command activity_name not found' },
      { cmd: 'plugin:window|start_dragging', error: 'Command plugin:window|start_dragging not allowed by ACL' },
    ]);
  });
});

test('the monitors are the Xvfb screen', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, queries);
    assert.equal(out.error, undefined, out.error);
    const q = out.value;
    const screen = await screenSize();
    const { stdout: randr } = await run('xrandr', ['--query']);
    const output = /^(\S+) connected/m.exec(randr)[1];
    const { stdout: workareaProp } = await run('xprop', ['-root', '_NET_WORKAREA']);
    const [wx, wy, ww, wh] = /= (.*)$/m.exec(workareaProp)[1].split(',').map((v) => Number(v.trim()));
    const monitor = {
      name: output,
      size: { width: screen.width, height: screen.height },
      position: { x: 0, y: 0 },
      workArea: { position: { x: wx, y: wy }, size: { width: ww, height: wh } },
      scaleFactor: 1,
    };
    assert.deepEqual(q.available_monitors, [monitor]);
    assert.deepEqual(q.primary_monitor, monitor);
    assert.deepEqual(q.current_monitor, monitor);
  });
});

// A page whose top strip is a drag region, with a button inside it.
const dragPage = `
  document.body.style.margin = '0';
  const strip = document.createElement('div');
  strip.setAttribute('data-skiff-drag-region', '');
  strip.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:120px;background:#ccd';
  document.body.appendChild(strip);
  // Presses as the page sees them, before the drag-region script takes them.
  addEventListener('mousedown', (e) => report('press', { detail: e.detail, y: e.clientY }), true);
  return 'ready';`;

test('a double click on a drag region maximizes the window and a second one restores it', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, dragPage);
    assert.equal(out.value, 'ready', out.error);
    await sleep(500);
    const before = await windowGeometry(out.id);
    const screen = await screenSize();

    await click(out.id, { x: 300, y: 60, repeat: 2 });
    const maximized = await waitFor('the window to fill the screen', async () => {
      const g = await windowGeometry(out.id);
      return g.width === screen.width ? g : null;
    });
    assert.ok(maximized.height > before.height);
    const { stdout: state } = await run('xprop', ['-id', out.id, '_NET_WM_STATE']);
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_HORZ/);

    // Past the double-click time, so that the next press counts from one again.
    await sleep(1000);
    await click(out.id, { x: 300, y: 60, repeat: 2 });
    const restored = await waitFor('the window to return to its size', async () => {
      const g = await windowGeometry(out.id);
      return g.width === before.width && g.height === before.height ? g : null;
    });
    assert.deepEqual(restored, before);
  });
});

test('pressing and dragging on a drag region does not move the window', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, dragPage);
    assert.equal(out.value, 'ready', out.error);
    await sleep(500);
    const before = await frameGeometry(out.id);
    const content = await windowGeometry(out.id);
    await buttonDown(out.id, { x: 300, y: 60 });
    for (let i = 1; i <= 10; ++i) {
      await xdotool('mousemove_relative', '--sync', '--', 20, 15);
      await sleep(20);
    }
    await buttonUp();
    await sleep(800);
    assert.deepEqual(await ws.server.result('press'), { detail: 1, y: 60 });
    assert.deepEqual(await frameGeometry(out.id), before);
    assert.deepEqual(await windowGeometry(out.id), content);
  });
});

test('cursor_position follows the pointer', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    // Reports every change of the pointer's position.
    const out = await inPage(t, `
      let last = '';
      (async () => {
        for (;;) {
          const p = await invoke('plugin:window|cursor_position');
          if (JSON.stringify(p) !== last) {
            last = JSON.stringify(p);
            await report('cursor', p);
          }
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      })();
      return 'polling';`);
    assert.equal(out.value, 'polling', out.error);
    for (const [x, y] of [[333, 444], [1500, 20], [7, 1000]]) {
      await xdotool('mousemove', '--sync', x, y);
      await waitFor(`the cursor at ${x},${y}`, async () =>
        ws.server.resultsFor('cursor').some((p) => p.x === x && p.y === y));
    }
  });
});
