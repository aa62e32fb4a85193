// The window on a Wayland compositor: it carries the desktop entry's name as its app id, paints
// its page, answers the window and web view queries as the README says for Wayland (what the
// compositor keeps to itself fails; sizes, scale and monitors are answered), and ends with
// status 0 on Ctrl+Q and on the compositor's close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { repoRoot } from '../lib/desktop.mjs';
import { harness, inPage, launch } from '../lib/page.mjs';
import { startCompositor, startWeston, useCompositorAndWorkspace } from '../lib/wayland.mjs';

let wl;
let ws;
useCompositorAndWorkspace((w, s) => {
  wl = w;
  ws = s;
});

// The desktop entry's id (its file name less ".desktop"), as the build made it.
function desktopEntryId() {
  const folder = path.join(repoRoot, 'build', 'e2e', 'packaging', 'share');
  const entries = readdirSync(folder).filter((f) => f.endsWith('.desktop'));
  assert.equal(entries.length, 1, `one desktop entry in ${folder}`);
  return entries[0].slice(0, -'.desktop'.length);
}

const paint = [20, 140, 220];
const paintedPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body style="margin:0;background:rgb(${paint})"><script>
  report('shown', { width: innerWidth, height: innerHeight });
</script></body></html>`;

test('the window carries the desktop entry\'s name as its app id and paints its page', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', paintedPage);
  const { id: window, home } = await launch(ws, t, {}, wl);
  await wl.withScreenshotOnFailure(t, async () => {
    assert.deepEqual(await ws.server.result('shown', { timeoutMs: 20000 }), { width: 1280, height: 860 });
    // The website data and cache stay in the program's folders, whatever the app id.
    for (const folder of ['.local/share', '.cache']) {
      assert.deepEqual(readdirSync(path.join(home, folder)), ['velta-desktop'], folder);
    }
    const windows = (await wl.windows()).filter((w) => w.pid === window.pid);
    assert.deepEqual(windows.map((w) => [w.app_id, w.name]), [[desktopEntryId(), 'VELTA']]);
    assert.equal(window.app_id, 'app.velta.desktop');
    assert.deepEqual([window.rect.width, window.rect.height], [1280, 860]);

    // Every tenth pixel of the content shows the page's colour.
    const origin = wl.contentOrigin(window);
    let seen;
    for (let attempt = 0; attempt < 50; attempt++) {
      const screen = await wl.grab();
      seen = [];
      for (let y = 0; y < 860; y += 10) {
        for (let x = 0; x < 1280; x += 10) {
          const p = screen.pixel(origin.x + x, origin.y + y);
          if (p.join() !== paint.join()) seen.push(`${x},${y}: ${p}`);
        }
      }
      if (seen.length === 0) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.deepEqual(seen.slice(0, 5), [], `${seen.length} points not painted`);
  });
});

// Asks every query and resolves { command: { value } or { error } }.
const queries = `
  const ask = (command, args = {}) => invoke(command, args).then((value) => ({ value }), (error) => ({ error: String(error) }));
  const out = {};
  for (const command of ['scale_factor', 'inner_size', 'outer_size', 'inner_position', 'outer_position',
    'cursor_position', 'current_monitor', 'primary_monitor', 'available_monitors']) {
    out[command] = await ask('plugin:window|' + command);
  }
  out.inside = await ask('plugin:window|monitor_from_point', { x: 1919.5, y: 1079.5 });
  out.outside = await ask('plugin:window|monitor_from_point', { x: 1920, y: 0 });
  out.webview_position = await ask('plugin:webview|webview_position');
  out.webview_size = await ask('plugin:webview|webview_size');
  return out;`;

const unknownPosition = 'the window\'s position on the screen is not known: the compositor does not tell it';
const unknownPointer = 'the pointer\'s position on the screen is not known: the compositor does not tell it';
const unknownFrame = 'the size of the window\'s frame is not known: the compositor draws it';

// The answers on an output of 1920 x 1080 points at `scale`, for a window whose content is
// 1280 x 860 points.
function expectedAnswers(scale, monitorName) {
  const px = (v) => v * scale;
  const monitor = {
    name: monitorName,
    size: { width: px(1920), height: px(1080) },
    position: { x: 0, y: 0 },
    workArea: { position: { x: 0, y: 0 }, size: { width: px(1920), height: px(1080) } },
    scaleFactor: scale,
  };
  return {
    scale_factor: { value: scale },
    inner_size: { value: { width: px(1280), height: px(860) } },
    inner_position: { error: unknownPosition },
    outer_position: { error: unknownPosition },
    cursor_position: { error: unknownPointer },
    current_monitor: { value: monitor },
    primary_monitor: { value: monitor },
    available_monitors: { value: [monitor] },
    inside: { value: monitor },
    outside: { value: null },
    webview_position: { value: { x: 0, y: 0 } },
    webview_size: { value: { width: px(1280), height: px(860) } },
  };
}

// GDK names a monitor by the output's model.
async function monitorName(compositor) {
  const [output] = await compositor.outputs();
  return output.model;
}

test('the queries answer what the compositor tells and fail on what it keeps to itself', async (t) => {
  // The compositor draws the frame: its size is not known either.
  const out = await inPage(ws, t, queries, { desktop: wl });
  assert.equal(out.error, undefined);
  assert.deepEqual(out.value, { ...expectedAnswers(1, await monitorName(wl)), outer_size: { error: unknownFrame } });
});

test('with its own decorations the outer size is the frame the window draws: header bar and content, no shadow', async (t) => {
  const weston = await startWeston();
  t.after(() => weston.close());
  const out = await inPage(ws, t, `
    const ask = (command) => invoke('plugin:window|' + command).then((value) => ({ value }), (error) => ({ error: String(error) }));
    return { inner: await ask('inner_size'), outer: await ask('outer_size'), decorated: await ask('is_decorated') };`,
  { desktop: weston });
  assert.equal(out.error, undefined);
  const { inner, outer, decorated } = out.value;
  assert.deepEqual([inner, decorated], [{ value: { width: 1280, height: 860 } }, { value: true }]);
  // As wide as the content (the shadow's margin left out), and taller by a header bar.
  assert.equal(outer.value?.width, 1280, JSON.stringify(outer));
  const bar = outer.value.height - 860;
  assert.ok(bar >= 30 && bar <= 60, `a header bar of ${bar} pixels`);
});

test('on an output at scale 2 the window has scale factor 2 and a physical inner size of 2560 x 1720', async (t) => {
  const doubled = await startCompositor({ scale: 2 });
  t.after(() => doubled.close());
  const out = await inPage(ws, t, queries, { desktop: doubled });
  assert.equal(out.error, undefined);
  assert.deepEqual(out.value, {
    ...expectedAnswers(2, await monitorName(doubled)), outer_size: { error: unknownFrame },
  });
});

test('two outputs: positions from the first output\'s corner, the window\'s output followed when it moves', async (t) => {
  // The first output right of a second one on the compositor's layout.
  const two = await startCompositor();
  t.after(() => two.close());
  await two.swaymsg('create_output');
  await two.swaymsg('output HEADLESS-2 resolution 1280x1024 position 0 0');
  await two.swaymsg('output HEADLESS-1 position 1280 0');
  await two.swaymsg('focus output HEADLESS-1');
  const name = await monitorName(two);
  const monitor = (x, width, height) => ({
    name, size: { width, height }, position: { x, y: 0 },
    workArea: { position: { x, y: 0 }, size: { width, height } }, scaleFactor: 1,
  });
  const first = monitor(0, 1920, 1080);
  const left = monitor(-1280, 1280, 1024);
  ws.server.clear();
  const out = inPage(ws, t, `
    const ask = (command, args = {}) => invoke('plugin:window|' + command, args);
    report('at-first', { current: await ask('current_monitor'), all: await ask('available_monitors'),
      primary: await ask('primary_monitor'),
      points: [await ask('monitor_from_point', { x: -1, y: 1023 }), await ask('monitor_from_point', { x: -1, y: 1024 }),
        await ask('monitor_from_point', { x: 1919, y: 0 })] });
    for (let i = 0; i < 100; i++) {
      const current = await ask('current_monitor');
      if (current.position.x !== 0) return current;
      await new Promise((r) => setTimeout(r, 100));
    }
    return 'stayed';`, { desktop: two });
  const atFirst = await ws.server.result('at-first', { timeoutMs: 20000 });
  assert.deepEqual(atFirst, { current: first, all: [first, left], primary: first, points: [left, null, first] });
  const [window] = (await two.windows()).filter((w) => w.name === 'VELTA');
  await two.swaymsg(`[con_id=${window.id}]`, 'move', 'container', 'to', 'output', 'HEADLESS-2');
  assert.deepEqual((await out).value, left);
});

const plainPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body><script>report('shown', true)</script></body></html>`;

// How the window is closed: Ctrl+Q in it, or the compositor's close (as a task bar's).
const closings = [
  { how: 'Ctrl+Q', close: (window) => wl.focus(window).then(() => wl.keys('ctrl+q')) },
  { how: 'the compositor\'s close', close: (window) => wl.swaymsg(`[con_id=${window.id}]`, 'kill') },
];

for (const { how, close } of closings) {
  test(`${how} ends the shell with status 0`, async (t) => {
    ws.server.clear();
    ws.server.route('/app/', plainPage);
    const { id: window, exited } = await launch(ws, t, {}, wl);
    await wl.withScreenshotOnFailure(t, async () => {
      await ws.server.result('shown', { timeoutMs: 20000 });
      await close(window);
      const result = await exited;
      assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
      assert.equal(result.stdout, '');
    });
  });
}
