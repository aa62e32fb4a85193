// The web content process ending under the workspace, on the real build: one end reloads the
// page at once; three within a minute put the shell's own page in its place, whose Reload brings
// the workspace back; three before any document end the shell (lib/content-process.mjs; the
// Wayland lane runs the same).
import { test } from 'node:test';
import { withScreenshotOnFailure } from './lib/desktop.mjs';
import { launch, useTestWorkspace } from './lib/page.mjs';
import { pressKeys } from './lib/input.mjs';
import { privateAccessibilityBus } from './lib/accessibility.mjs';
import {
  endThreeTimesBeforeAnyDocument, endThreeTimesThenReload, loadReportingPage,
} from './lib/content-process.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

test('three ends of the content process within a minute show the stopped page, whose Reload brings the workspace back', async (t) => {
  const bus = await privateAccessibilityBus(t);
  ws.server.clear();
  ws.server.route('/app/', loadReportingPage);
  const { child, id } = await launch(ws, t, bus);
  await withScreenshotOnFailure(t, async () => {
    await ws.server.result('loaded', { timeoutMs: 20000 });
    await endThreeTimesThenReload({ ws, child, bus, pressReturn: () => pressKeys(id, 'Return') });
  });
});

test('a content process that ends three times before showing the workspace ends the shell with one line and status 101', async (t) => {
  const { child, exited } = await launch(ws, t);
  await withScreenshotOnFailure(t, () => endThreeTimesBeforeAnyDocument({ ws, child, exited }));
});
