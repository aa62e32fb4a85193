// The web content process on a Wayland compositor: ended three times within a minute it gives
// the stopped page, whose Reload brings the workspace back (lib/content-process.mjs, as on X11);
// when it cannot open the display at all the shell ends with one line and status 101.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/page.mjs';
import { privateAccessibilityBus } from '../lib/accessibility.mjs';
import { endThreeTimesThenReload, loadReportingPage } from '../lib/content-process.mjs';
import { startTestWorkspace } from '../lib/workspace.mjs';
import { startCompositor } from '../lib/wayland.mjs';

let wl;
let ws;
before(async () => {
  wl = await startCompositor();
  ws = await startTestWorkspace();
});
after(async () => {
  await ws?.close();
  await wl?.close();
});

test('three ends of the content process within a minute show the stopped page, whose Reload brings the workspace back', async (t) => {
  const bus = await privateAccessibilityBus(t);
  ws.server.clear();
  ws.server.route('/app/', loadReportingPage);
  const { child, id: window } = await launch(ws, t, bus, wl);
  await wl.withScreenshotOnFailure(t, async () => {
    await ws.server.result('loaded', { timeoutMs: 20000 });
    await endThreeTimesThenReload({
      ws, child, bus, pressReturn: () => wl.focus(window).then(() => wl.keys('Return')),
    });
  });
});

// Not so yet: the engine's sandbox looks for the display's socket in the runtime folder under
// the name WAYLAND_DISPLAY gives, so with an absolute path the content process cannot open the
// display and ends before the sandbox reports its process id, and the engine then stops the UI
// process with a GLib error in readPIDFromPeer (SIGTRAP, status 133) before the shell hears of
// the content process's end.
const trapsInTheEngine = 'the engine traps in readPIDFromPeer when the content process ends at once';

test('a display the content process cannot open ends the shell with one line and status 101', { todo: trapsInTheEngine }, async (t) => {
  // The display named by an absolute path outside the runtime folder: the shell connects, the
  // engine's sandboxed content process finds nothing there.
  const elsewhere = mkdtempSync(path.join(os.tmpdir(), 'velta-display-'));
  const socket = path.join(elsewhere, 'display');
  symlinkSync(path.join(wl.runtime, wl.env.WAYLAND_DISPLAY), socket);
  ws.server.clear();
  ws.server.route('/app/', loadReportingPage);
  const { child, exited } = ws.launch({ env: { ...wl.env, WAYLAND_DISPLAY: socket } });
  t.after(() => child.kill('SIGKILL'));
  const result = await exited;
  assert.deepEqual([result.code, result.signal], [101, null], result.stderr);
  assert.equal(result.stderr.split('\n').filter(Boolean).length, 1, result.stderr);
  assert.deepEqual(ws.server.resultsFor('loaded'), []);
});
