// Keys on the real engine: each physical press and release reaches the page once, a press the
// page did not consume goes on to the menu's seam once, and a held key repeats at the desktop's
// rate.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep, withScreenshotOnFailure } from './lib/desktop.mjs';
import { useTestWorkspace, x11Desktop } from './lib/page.mjs';
import { focusWindow, pressKeys, xdotool } from './lib/input.mjs';
import {
  checkEachPressOnce, cpuTicks, settledKeys, launchKeyPage,
} from './lib/key-presses.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

async function startKeyPage(t, prevent) {
  const started = await launchKeyPage(ws, t, prevent, x11Desktop);
  await focusWindow(started.id);
  return started;
}

for (const prevent of [false, true]) {
  test(`each press reaches the page once, ${prevent ? 'with' : 'without'} preventDefault`, async (t) => {
    const { child, id } = await startKeyPage(t, prevent);
    await withScreenshotOnFailure(t, async () => {
      await checkEachPressOnce({ ws, child, prevent, pressKey: (keys) => pressKeys(id, keys) });
      if (prevent) assert.deepEqual(ws.server.resultsFor('close-requested'), []);
      const ticks = cpuTicks(child.pid);
      await sleep(1000);
      assert.ok(cpuTicks(child.pid) - ticks < 15, 'the UI process is idle a second after the keys');
    });
  });
}

test('a held key repeats at the desktop rate, then is released once', async (t) => {
  const { id } = await startKeyPage(t, false);
  await withScreenshotOnFailure(t, async () => {
    // A known repeat rate for this display: 500 ms delay, then 20 repeats a second.
    await run('xset', ['r', 'rate', '500', '20']);
    await focusWindow(id);
    await xdotool('keydown', 'y');
    await sleep(1500);
    await xdotool('keyup', 'y');
    const report = await settledKeys(ws);
    const downs = report.log.filter((e) => e.type === 'keydown');
    const ups = report.log.filter((e) => e.type === 'keyup');
    assert.equal(downs.filter((e) => !e.repeat).length, 1, 'one first press');
    assert.equal(ups.length, 1, 'one release');
    const repeats = downs.filter((e) => e.repeat).length;
    // About 20 repeats in the second after the delay; a flood would be thousands.
    assert.ok(repeats >= 5 && repeats <= 35, `${repeats} repeats in 1.5 s`);
    assert.equal(report.total, report.log.length);
    assert.equal(report.seam.length, downs.length, 'each press and repeat reached the seam once');
  });
});
