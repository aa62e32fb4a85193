// One process per user and website data store. A second start on the same store hands over to
// the running one, which shows its window, and ends with 0 having made no window of its own; a
// start on another store runs beside it; with no session bus the store's lock decides and the
// second start says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findWindows, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, useTestWorkspace } from './lib/page.mjs';
import { activeWindow, xdotool } from './lib/input.mjs';
import { descendsFrom } from './lib/processes.mjs';
import { privateBus } from './lib/session.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const page = `<!doctype html><html><head><meta charset="utf-8">${harness}</head><body>
<script>report('ready', location.href);</script></body></html>`;

// Starts the shell with `env`; resolves { child, exited, id } once its page is up.
async function startFirst(t, env) {
  ws.server.clear();
  ws.server.route('/app/', page);
  const { child, exited } = ws.launch({ env });
  t.after(() => child.kill('SIGKILL'));
  await ws.server.result('ready', { timeoutMs: 20000 });
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  return { child, exited, id };
}

// Starts the shell again with `env`; resolves its end ({ code, signal, stderr }) and how long
// it ran, or fails when it has not ended within `withinMs`.
async function secondStart(t, env, withinMs) {
  const started = Date.now();
  const { child, exited } = ws.launch({ env });
  t.after(() => child.kill('SIGKILL'));
  const timeout = new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`the second start still runs after ${withinMs} ms`)), withinMs));
  const end = await Promise.race([exited, timeout]);
  return { ...end, ms: Date.now() - started };
}

// The processes that have a file of `folder` open (the lock file among them).
function holdersOf(folder) {
  const holders = new Set();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(folder + path.sep)) holders.add(Number(pid));
      } catch { /* gone meanwhile */ }
    }
  }
  return holders;
}

const newHome = () => mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));

test('a second start on the same store shows the running window and ends with 0', async (t) => {
  const bus = await privateBus(t);
  const home = newHome();
  const env = { HOME: home, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const first = await startFirst(t, env);
  await withScreenshotOnFailure(t, async () => {
    // The user has put the window away.
    await xdotool('windowminimize', first.id);
    await waitFor('the window to be minimised', async () => (await findWindows('VELTA')).length === 0);

    const second = await secondStart(t, env, 2000);
    assert.deepEqual({ code: second.code, signal: second.signal, stderr: second.stderr },
      { code: 0, signal: null, stderr: '' });

    await waitFor('the first window to be shown and active', async () =>
      (await activeWindow()) === String(Number(first.id)));
    assert.deepEqual(await findWindows('VELTA'), [first.id]);
    const store = path.join(home, '.local', 'share', 'velta-desktop');
    const holders = [...holdersOf(store)];
    assert.ok(holders.length > 0, 'the running process holds its store');
    assert.deepEqual(holders.filter((pid) => !descendsFrom(pid, first.child.pid)), []);
    assert.equal(first.child.exitCode, null, 'the first process still runs');
  });
});

test('starts on two stores (two homes) run side by side', async (t) => {
  const bus = await privateBus(t);
  const first = await startFirst(t, { HOME: newHome(), DBUS_SESSION_BUS_ADDRESS: bus.address });
  await withScreenshotOnFailure(t, async () => {
    ws.server.clear();
    const { child } = ws.launch({ env: { HOME: newHome(), DBUS_SESSION_BUS_ADDRESS: bus.address } });
    t.after(() => child.kill('SIGKILL'));
    await ws.server.result('ready', { timeoutMs: 20000 });
    const windows = await waitFor('two VELTA windows', async () => {
      const ids = await findWindows('VELTA');
      return ids.length === 2 ? ids : null;
    });
    assert.ok(windows.includes(first.id));
    assert.equal(child.exitCode, null);
    assert.equal(first.child.exitCode, null);
  });
});

test('with no session bus the store\'s lock decides, and the second start says so', async (t) => {
  const home = newHome();
  // No bus address and a runtime folder without a bus socket: nothing to reach.
  const env = { HOME: home, DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: mkdtempSync(path.join(os.tmpdir(), 'velta-run-')) };
  const first = await startFirst(t, env);
  await withScreenshotOnFailure(t, async () => {
    const second = await secondStart(t, env, 5000);
    assert.deepEqual({ code: second.code, signal: second.signal, stderr: second.stderr }, {
      code: 0, signal: null,
      stderr: 'VELTA is already running on this website data; with no session bus it cannot be asked to show its window\n',
    });
    assert.deepEqual(await findWindows('VELTA'), [first.id]);
    assert.equal(first.child.exitCode, null);
  });
});
