import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  startWindowManager, stopWindowManager, launchShell, findWindows, windowGeometry, screenSize,
  closeViaWindowManager, waitFor, withScreenshotOnFailure, sleep, repoRoot,
} from './lib/desktop.mjs';

const run = promisify(execFile);

before(startWindowManager);
after(stopWindowManager);

test('the shell opens one centred VELTA window and the close button ends it quietly', async (t) => {
  // Arguments on the command line change nothing.
  const { child, exited } = launchShell({ args: ['--width=10', '--title', 'other', 'https://example.test/'] });
  t.after(() => child.kill('SIGKILL'));
  await withScreenshotOnFailure(t, async () => {
    const [id] = await waitFor('the VELTA window', async () => {
      const ids = await findWindows('VELTA');
      return ids.length ? ids : null;
    });
    // Let the window manager finish placing it before measuring.
    await sleep(300);
    assert.deepEqual(await findWindows('VELTA'), [id], 'exactly one VELTA window');

    // The window's class, both parts of WM_CLASS, is what the desktop entry gives as
    // StartupWMClass, so that a desktop matches the window with the entry.
    const entry = readFileSync(path.join(repoRoot, 'build', 'default', 'packaging', 'share',
      'app.velta.desktop.desktop'), 'utf8');
    const startupClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
    const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS']);
    assert.equal(stdout.trim(), `WM_CLASS(STRING) = "${startupClass}", "${startupClass}"`);
    assert.equal(startupClass, 'velta-desktop');

    const content = await windowGeometry(id);
    assert.equal(content.width, 1280);
    assert.equal(content.height, 860);
    const screen = await screenSize();
    // Centred: equal margins left and right; top and bottom differ by the title bar at most.
    const left = content.x;
    const right = screen.width - (content.x + content.width);
    assert.ok(Math.abs(left - right) <= 2, `horizontal margins ${left} and ${right}`);
    const top = content.y;
    const bottom = screen.height - (content.y + content.height);
    assert.ok(Math.abs(top - bottom) <= 40, `vertical margins ${top} and ${bottom}`);

    await closeViaWindowManager('VELTA');
    const result = await exited;
    assert.equal(result.signal, null);
    assert.equal(result.code, 0);
    assert.equal(result.stdout, '');
    assert.equal(result.stderr, '');
  });
});
