// The web content process ending under the workspace, on the real build: one end reloads the
// page at once; three within a minute put the shell's own page in its place, whose Reload brings
// the workspace back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, launch, useTestWorkspace } from './lib/page.mjs';
import { pressKeys } from './lib/input.mjs';
import { privateAccessibilityBus, readPage } from './lib/accessibility.mjs';
import { contentProcesses } from './lib/processes.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const workspace = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body><script>report('loaded', performance.now())</script></body></html>`;

// Kills the shell's content process; resolves once one was found and killed.
async function killContentProcess(shellPid) {
  const pids = await waitFor('the content process', async () => {
    const found = contentProcesses(shellPid);
    return found.length ? found : null;
  });
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
  }
}

test('three ends of the content process within a minute show the stopped page, whose Reload brings the workspace back', async (t) => {
  const bus = await privateAccessibilityBus(t);
  ws.server.clear();
  ws.server.route('/app/', workspace);
  const { child, id } = await launch(ws, t, bus);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('loaded', { timeoutMs: 20000 });
    // The first two ends reload the page at once.
    for (let i = 0; i < 2; i++) {
      await killContentProcess(child.pid);
      await ws.server.result('loaded', { timeoutMs: 20000 });
    }
    const loads = ws.server.resultsFor('loaded').length;
    await killContentProcess(child.pid);
    const stopped = await waitFor('the stopped page', async () => {
      const page = await readPage(bus);
      return page?.paragraphs.includes('The workspace page stopped') ? page : null;
    }, { timeoutMs: 20000 });
    assert.ok(stopped.paragraphs.includes(
      'Its content process ended three times within a minute, so VELTA stopped reloading it.'),
    JSON.stringify(stopped.paragraphs));
    assert.equal(ws.server.resultsFor('loaded').length, loads, 'no load after the third end');

    // Reload has the keyboard focus.
    await pressKeys(id, 'Return');
    await ws.server.result('loaded', { timeoutMs: 20000 });
    assert.equal(child.exitCode, null);
  });
});
