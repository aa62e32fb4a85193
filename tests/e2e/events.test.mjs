// Events on the real engine: the window's resize and close request, file drops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  withScreenshotOnFailure, closeViaWindowManager,
  findWindows, sleep, waitFor,
} from './lib/desktop.mjs';
import { inPage as pageRun, useTestWorkspace } from './lib/page.mjs';
import { dropFiles } from './lib/drag.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

// Page code: listens for `names` with `target` and reports each delivery as 'event'.
const listen = (names, target) => `
  const internals = window.__SKIFF_INTERNALS__;
  for (const name of ${JSON.stringify(names)}) {
    const handler = internals.transformCallback((e) => report('event', { event: e.event, payload: e.payload }));
    await invoke('plugin:event|listen', { event: name, target: ${JSON.stringify(target)}, handler });
  }
  return 'listening';`;

test('a resize listener on the window receives the new physical inner size', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, listen(['skiff://resize'], { kind: 'Window', label: 'main' }));
    assert.equal(out.value, 'listening', out.error);
    await run('xdotool', ['windowsize', out.id, '1000', '700']);
    const delivered = await waitFor('a resize to 1000x700', async () =>
      ws.server.resultsFor('event').find((e) => e.payload.width === 1000 && e.payload.height === 700));
    assert.deepEqual(delivered, { event: 'skiff://resize', payload: { width: 1000, height: 700 } });
  });
});

test('a close-request listener keeps the window open and hears the request', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, listen(['skiff://close-requested'], { kind: 'WebviewWindow', label: 'main' }));
    assert.equal(out.value, 'listening', out.error);
    await closeViaWindowManager('VELTA');
    const event = await ws.server.result('event');
    assert.equal(event.event, 'skiff://close-requested');
    await sleep(1000);
    assert.deepEqual(await findWindows('VELTA'), [out.id]);
    assert.equal(out.child.exitCode, null);
  });
});

test('without a close-request listener the window closes and the process ends with status 0', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, listen(['skiff://close-requested'], { kind: 'Any' }));
    assert.equal(out.value, 'listening', out.error);
    await closeViaWindowManager('VELTA');
    const result = await out.exited;
    assert.equal(result.code, 0);
    assert.equal(result.stdout, '');
  });
});

test('a dropped file raises drag-enter, drag-over and drag-drop with its absolute path', async (t) => {
  const file = path.join(os.tmpdir(), 'velta dropped file.txt');
  writeFileSync(file, 'dropped');
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      for (const type of ['dragenter', 'drop']) addEventListener(type, () => report('page-' + type, true));
      ${listen(['skiff://drag-enter', 'skiff://drag-over', 'skiff://drag-drop'], { kind: 'Any' }).replace("return 'listening';", '')}
      return 'listening';`);
    assert.equal(out.value, 'listening', out.error);
    await dropFiles([file], out.id, { x: 300, y: 300 });
    const drop = await waitFor('the drop event', async () =>
      ws.server.resultsFor('event').find((e) => e.event === 'skiff://drag-drop'));
    const names = ws.server.resultsFor('event').map((e) => e.event);
    assert.ok(names.includes('skiff://drag-enter'), names.join());
    assert.ok(names.includes('skiff://drag-over'), names.join());
    assert.ok(names.indexOf('skiff://drag-enter') < names.indexOf('skiff://drag-drop'));
    assert.deepEqual(drop.payload.paths, [file]);
    assert.equal(typeof drop.payload.position.x, 'number');
    const enter = ws.server.resultsFor('event').find((e) => e.event === 'skiff://drag-enter');
    assert.deepEqual(enter.payload.paths, [file]);
    await ws.server.expectNoResult('page-drop', { withinMs: 500 });
  });
});
