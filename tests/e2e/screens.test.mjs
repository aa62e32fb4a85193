// Screen positions on a desktop of two monitors whose primary one is on the right: window,
// monitor and pointer positions read by the page agree with what xrandr and xwininfo say,
// measured from the primary monitor's top-left corner rather than the X screen's.
//
// The file runs on an X server of its own: Xvfb gives each screen one output and GTK keeps one
// monitor per output, so two monitors that GTK sees need two outputs. The server has a second,
// small screen, and a RandR monitor on screen 0 borrows its output (tools/screens).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import {
  frameGeometry, startWindowManager, stopWindowManager, windowGeometry,
  withScreenshotOnFailure,
} from './lib/desktop.mjs';
import { inPage } from './lib/page.mjs';
import { startTestWorkspace } from './lib/workspace.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const helperSource = path.join(here, 'tools', 'screens', 'place-monitors.c');
const helper = path.join(here, '.build', 'place-monitors');

// Left: 1280 x 1024 at the X screen's corner; Main, the primary: 1920 x 1080 right of it.
const layout = { left: '1280x1024+0+0', main: '1920x1080+1280+0' };

async function ensureHelper() {
  if (existsSync(helper) && statSync(helper).mtimeMs >= statSync(helperSource).mtimeMs) return;
  mkdirSync(path.dirname(helper), { recursive: true });
  const tmp = `${helper}.${process.pid}.tmp`;
  await run('cc', ['-std=c11', '-O1', '-Wall', '-Wextra', '-Werror', '-o', tmp, helperSource,
    '-lX11', '-lXrandr']);
  await run('mv', ['-f', tmp, helper]);
}

// Starts Xvfb on a free display with the two screens; resolves it once it takes clients.
async function startServer() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp',
    '-screen', '0', '3200x1080x24', '-screen', '1', '320x240x24'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let said = '';
    server.stdio[3].on('data', (d) => {
      said += d;
      if (said.includes('\n')) resolve(`:${said.trim()}`);
    });
    server.once('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  return { server, display };
}

// The monitors as `xrandr --listmonitors` gives them: { name, primary, x, y, width, height }.
async function xrandrMonitors() {
  const { stdout } = await run('xrandr', ['--listmonitors']);
  return stdout.split('\n').flatMap((line) => {
    const m = /^\s*\d+: ([+*]*)(\S+) (\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/.exec(line);
    return m ? [{ name: m[2], primary: m[1].includes('*'), width: +m[3], height: +m[4], x: +m[5], y: +m[6] }] : [];
  });
}

let xserver;
let ws;
before(async () => {
  await ensureHelper();
  xserver = await startServer();
  // Everything this file runs (the window manager, xdotool, xwininfo, the shell) uses it.
  process.env.DISPLAY = xserver.display;
  await run(helper, [layout.left, layout.main]);
  await startWindowManager();
  ws = await startTestWorkspace();
});
after(async () => {
  await ws?.close();
  await stopWindowManager();
  xserver?.server.kill();
});

test('window, monitor and pointer positions are measured from the primary monitor\'s corner', async (t) => {
  const monitors = await xrandrMonitors();
  const main = monitors.find((m) => m.primary);
  assert.deepEqual(monitors.map((m) => m.name).sort(), ['Left', 'Main']);
  assert.equal(main.name, 'Main');
  const onScreen = (x, y) => ({ x: x - main.x, y: y - main.y });

  // The pointer on the left monitor, 300 pixels in from the X screen's left edge.
  await run('xdotool', ['mousemove', '--sync', 300, 500]);
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(ws, t, `
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const q = {};
      for (const c of ['inner_position', 'outer_position', 'current_monitor', 'primary_monitor',
        'available_monitors', 'cursor_position']) {
        q[c] = await invoke('plugin:window|' + c);
      }
      q.points = [];
      for (const [x, y] of [[-1, 10], [-1280, 1023], [-1281, 10], [0, 0], [1919, 1079], [1920, 10]]) {
        q.points.push(await invoke('plugin:window|monitor_from_point', { x, y }));
      }
      return q;`);
    assert.ok(out.value, out.error);
    const q = out.value;

    // Each monitor where xrandr puts it, from the primary's corner; no panel takes any room.
    const expected = (m) => ({
      name: 'screen', // the output's name, as GTK gives it
      size: { width: m.width, height: m.height },
      position: onScreen(m.x, m.y),
      workArea: { position: onScreen(m.x, m.y), size: { width: m.width, height: m.height } },
      scaleFactor: 1,
    });
    const left = expected(monitors.find((m) => m.name === 'Left'));
    const primary = expected(main);
    assert.deepEqual(q.primary_monitor, primary);
    assert.deepEqual(q.available_monitors.map((m) => m.position).sort((a, b) => a.x - b.x),
      [left.position, primary.position]);
    assert.deepEqual(q.available_monitors.sort((a, b) => a.position.x - b.position.x), [left, primary]);
    assert.deepEqual(q.points, [left, left, null, primary, primary, null]);

    // The window, where xwininfo finds it.
    const client = await windowGeometry(out.id);
    const frame = await frameGeometry(out.id);
    assert.deepEqual(q.inner_position, onScreen(client.x, client.y));
    assert.deepEqual(q.outer_position, onScreen(frame.x, frame.y));
    const holder = client.x + client.width / 2 < main.x ? left : primary;
    assert.deepEqual(q.current_monitor, holder);

    assert.deepEqual(q.cursor_position, { x: 300 - main.x, y: 500 });
  });
});
