// Keys, the pointer and the clipboard on a Wayland compositor, through a virtual keyboard and
// pointer on its seat: each press reaches the page once (lib/key-presses.mjs, as on X11), F10
// shows the menu bar over the page and Escape hides it, and the workspace reads what another
// program copied.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { harness, launch } from '../lib/page.mjs';
import { sleep, waitFor } from '../lib/desktop.mjs';
import { useCompositorAndWorkspace } from '../lib/wayland.mjs';
import { checkEachPressOnce, cpuTicks, launchKeyPage } from '../lib/key-presses.mjs';

let wl;
let ws;
useCompositorAndWorkspace((w, s) => {
  wl = w;
  ws = s;
});

// Whether the rows [top, bottom) of the window's content show anything but the page's white.
async function rowsShowSomething(window, top, bottom) {
  const screen = await wl.grab();
  const origin = wl.contentOrigin(window);
  for (let y = top; y < bottom; y += 2) {
    for (let x = 0; x < 400; x += 2) {
      if (screen.pixel(origin.x + x, origin.y + y).join() !== '255,255,255') return true;
    }
  }
  return false;
}

// The menu bar lies over the top rows of the content while it shows.
const barShows = (window) => rowsShowSomething(window, 0, 20);

test('each press reaches the page once; F10 and Alt show the menu bar and Escape hides it', async (t) => {
  const { child, id: window } = await launchKeyPage(ws, t, false, wl);
  await wl.withScreenshotOnFailure(t, async () => {
    await wl.focus(window);
    // Rows well below any bar turn white once the page is painted; before that the top rows
    // say nothing about the bar.
    await waitFor('the page painted', async () => !(await rowsShowSomething(window, 100, 140)),
      { timeoutMs: 5000 });
    assert.equal(await barShows(window), false, 'no bar at first');
    const opened = [];
    await checkEachPressOnce({
      ws, child, prevent: false,
      pressKey: (keys) => wl.keys(keys),
      onMenuOpen: async (keys) => {
        await waitFor(`the menu bar after ${keys}`, () => barShows(window), { timeoutMs: 5000 });
        opened.push(keys);
      },
    });
    assert.deepEqual(opened, ['Alt_L', 'F10']);
    await waitFor('the menu bar to go', async () => !(await barShows(window)), { timeoutMs: 5000 });
    const ticks = cpuTicks(child.pid);
    await sleep(1000);
    assert.ok(cpuTicks(child.pid) - ticks < 15, 'the UI process is idle a second after the keys');
  });
});

// A page-wide button that reads the clipboard when clicked (a read needs the user's gesture).
const readingPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
  <body style="margin:0"><button id="read" style="width:100vw;height:100vh">read</button><script>
  document.getElementById('read').addEventListener('click', () => navigator.clipboard.readText().then(
    (text) => report('read', { text }), (error) => report('read', { error: error.name })));
  report('ready', true);
</script></body></html>`;

test('a click reads what wl-copy copied', async (t) => {
  const copied = `copied on Wayland ${process.pid} \u00e9\u4e2d`;
  // wl-copy serves the selection from a process of its own until another copy replaces it.
  const copy = spawn('wl-copy', ['--foreground', copied], { env: wl.env, stdio: 'ignore' });
  t.after(() => copy.kill());
  ws.server.clear();
  ws.server.route('/app/', readingPage);
  const { id: window } = await launch(ws, t, {}, wl);
  await wl.withScreenshotOnFailure(t, async () => {
    await ws.server.result('ready', { timeoutMs: 20000 });
    const origin = wl.contentOrigin(window);
    await wl.click(origin.x + 300, origin.y + 300);
    assert.deepEqual(await ws.server.result('read'), { text: copied });
  });
});
