// Key presses on the real engine, as the keyboard tests of both desktops check them: each
// physical press and release reaches the page once, and a press the page did not consume goes on
// to the menu's seam once.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sleep } from './desktop.mjs';
import { harness } from './page.mjs';

// The page logs its key events (capped, so that a flood cannot swamp the test) and, every
// 150 ms while anything changed, reports the whole log together with what reached the menu's
// seam (the test family's record of unhandled key presses).
export const keyPage = (prevent) => `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body><script>
  const prevent = ${prevent ? 'true' : 'false'};
  const log = [];
  let total = 0;
  let seam = [];
  let dirty = false;
  const record = (e) => {
    total += 1;
    if (log.length < 400) log.push({ type: e.type, key: e.key, repeat: e.repeat });
    if (prevent) e.preventDefault();
    dirty = true;
  };
  addEventListener('keydown', record);
  addEventListener('keyup', record);
  // Ctrl+W asks the window to close: hold it, so that the window stays for the next keys.
  window.__SKIFF_INTERNALS__.invoke('plugin:event|listen', { event: 'skiff://close-requested',
    target: { kind: 'Window', label: 'main' },
    handler: window.__SKIFF_INTERNALS__.transformCallback(() => report('close-requested', true)) });
  setInterval(async () => {
    const more = await window.__SKIFF_INTERNALS__.invoke('plugin:test|unhandled_keys');
    if (more.length) { seam = seam.concat(more); dirty = true; }
    if (dirty) { dirty = false; report('keys', { total, log, seam }); }
  }, 150);
  report('ready', location.href);
</script></body></html>`;

// The newest report once nothing new has come for `quietMs`.
export async function settledKeys(ws, quietMs = 700) {
  let seen = ws.server.resultsFor('keys').length;
  for (;;) {
    await sleep(quietMs);
    const now = ws.server.resultsFor('keys').length;
    if (now === seen) break;
    seen = now;
  }
  const all = ws.server.resultsFor('keys');
  return all.length ? all[all.length - 1] : { total: 0, log: [], seam: [] };
}

// User and system CPU time of a process, in clock ticks.
export function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// xdotool's key names, the keys the page then sees (in order, for press then release) and what
// the seam sees for the presses that the page left alone.
export const presses = [
  { keys: 'y', page: ['keydown y', 'keyup y'], seam: ['y'] },
  { keys: 'Escape', page: ['keydown Escape', 'keyup Escape'], seam: ['Escape'] },
  { keys: 'F5', page: ['keydown F5', 'keyup F5'], seam: ['F5'] },
  {
    keys: 'ctrl+w',
    page: ['keydown Control', 'keydown w', 'keyup w', 'keyup Control'],
    seam: ['Control_L', 'w'],
  },
  {
    keys: 'ctrl+shift+z',
    page: ['keydown Control', 'keydown Shift', 'keydown Z', 'keyup Z', 'keyup Shift', 'keyup Control'],
    seam: ['Control_L', 'Shift_L', 'z'],
  },
  // Alt alone and F10 open the menu bar once let go, when the page left them alone; the bar then
  // has the keyboard, so the press of the Escape that closes it reaches neither the page nor the
  // seam.
  { keys: 'Alt_L', page: ['keydown Alt', 'keyup Alt'], seam: ['Alt_L'], opensMenu: true },
  { keys: 'F10', page: ['keydown F10', 'keyup F10'], seam: ['F10'], opensMenu: true },
];

const control_mask = 1 << 2;

// Starts the shell of `ws` on keyPage(prevent) with a private HOME, on `desktop` (an object as
// page.mjs's launch() takes); resolves { child, id } once the page is ready and the window up.
export async function launchKeyPage(ws, t, prevent, desktop) {
  ws.server.clear();
  ws.server.route('/app/', keyPage(prevent));
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  const { child } = ws.launch({ env: { ...desktop.env, HOME: home } });
  t.after(() => child.kill('SIGKILL'));
  await ws.server.result('ready', { timeoutMs: 20000 });
  const id = await desktop.waitForWindow('VELTA');
  return { child, id };
}

// Presses each of `presses` with `pressKey(keys)` (xdotool's names) in the shell `child`
// showing keyPage(prevent) from `ws`, and checks what the page and the seam saw, and that the
// UI process went idle again. When a press opened the menu bar, `onMenuOpen(keys)` runs before
// the Escape that closes it.
export async function checkEachPressOnce({ ws, child, prevent, pressKey, onMenuOpen = async () => {} }) {
  let seen = 0;
  let seamSeen = 0;
  for (const press of presses) {
    await pressKey(press.keys);
    const before = cpuTicks(child.pid);
    const report = await settledKeys(ws);
    // Presses in order; xdotool lets go of a chord's keys in an order of its own.
    const got = report.log.slice(seen).map((e) => `${e.type} ${e.key}`);
    const downs = (list) => list.filter((e) => e.startsWith('keydown'));
    // (and may let go of Shift first, so that the page sees "z" released).
    const ups = (list) => list.filter((e) => e.startsWith('keyup')).map((e) => e.toLowerCase()).sort();
    const what = `${press.keys}: what the page saw (${report.total} events in all)`;
    assert.deepEqual(downs(got), downs(press.page), what);
    assert.deepEqual(ups(got), ups(press.page), what);
    assert.equal(got.length, press.page.length, what);
    assert.equal(report.log.slice(seen).some((e) => e.repeat), false, `${press.keys}: no repeats`);
    seen = report.log.length;
    assert.equal(report.total, report.log.length, `${press.keys}: nothing past the log`);
    const seam = report.seam.slice(seamSeen);
    assert.deepEqual(seam.map((k) => k.key), prevent ? [] : press.seam,
      `${press.keys}: what reached the menu's seam`);
    seamSeen = report.seam.length;
    if (press.keys === 'ctrl+w' && !prevent) {
      assert.ok(seam[1].modifiers & control_mask, 'Control held with w');
      assert.deepEqual(ws.server.resultsFor('close-requested'), [true], 'the menu asked once');
    }
    if (press.opensMenu && !prevent) {
      await onMenuOpen(press.keys);
      await pressKey('Escape');
      const after = await settledKeys(ws);
      // The bar closes on the press, so the page may see the release after it.
      const late = after.log.slice(seen).map((e) => `${e.type} ${e.key}`);
      assert.ok(late.length === 0 || (late.length === 1 && late[0] === 'keyup Escape'),
        `${press.keys}: the Escape went to the menu bar, the page saw ${late}`);
      assert.equal(after.seam.length, seamSeen);
      seen = after.log.length;
    }
    // Idle again: the press left nothing running in the UI process.
    const spent = cpuTicks(child.pid) - before;
    assert.ok(spent < 50, `${press.keys}: ${spent} ticks of CPU in the settling time`);
  }
}
