// The web content process on a Wayland compositor: ended three times within a minute it gives
// the stopped page, whose Reload brings the workspace back; ended three times before any
// document, or unable to reach the display, it ends the shell with one line and status 101
// (lib/content-process.mjs, as on X11).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/page.mjs';
import { privateAccessibilityBus } from '../lib/accessibility.mjs';
import {
  endThreeTimesBeforeAnyDocument, endThreeTimesThenReload, loadReportingPage,
} from '../lib/content-process.mjs';
import { useCompositorAndWorkspace } from '../lib/wayland.mjs';

let wl;
let ws;
useCompositorAndWorkspace((w, s) => {
  wl = w;
  ws = s;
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

test('a content process that ends three times before showing the workspace ends the shell with one line and status 101', async (t) => {
  const { child, exited } = await launch(ws, t, {}, wl);
  await wl.withScreenshotOnFailure(t, () => endThreeTimesBeforeAnyDocument({ ws, child, exited }));
});

test('a display the content process cannot reach ends the shell with one line and status 101', async (t) => {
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
  assert.match(result.stderr, /^error while running VELTA: the Wayland display .* is outside the runtime folder/);
  assert.deepEqual(ws.server.resultsFor('loaded'), []);
});

// The engine's sandbox looks the display up by name in the runtime folder: the same socket given
// by its absolute path there is passed on under its plain name, and the workspace loads.
test('a display named by its absolute path in the runtime folder shows the workspace', async (t) => {
  ws.server.clear();
  ws.server.route('/app/', loadReportingPage);
  const socket = path.join(wl.runtime, wl.env.WAYLAND_DISPLAY);
  const { child, exited } = ws.launch({ env: { ...wl.env, WAYLAND_DISPLAY: socket } });
  t.after(() => child.kill('SIGKILL'));
  await Promise.race([
    ws.server.result('loaded', { timeoutMs: 20000 }),
    exited.then((r) => { throw new Error(`the shell ended (${r.code ?? r.signal}): ${r.stderr}`); }),
  ]);
});
