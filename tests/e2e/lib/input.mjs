// Keyboard and mouse for the end-to-end tests, through xdotool's XTEST events (the same path as a
// real device, so GTK does not treat them as synthetic). Coordinates are relative to the window's
// content area: the client window that xwininfo reports, without the window manager's frame.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { windowGeometry, waitFor, sleep } from './desktop.mjs';

const run = promisify(execFile);

export const xdotool = (...args) => run('xdotool', args.map(String));

export async function activeWindow() {
  try {
    const { stdout } = await xdotool('getactivewindow');
    return stdout.trim();
  } catch {
    return '';
  }
}

// Raises and focuses the window and waits until the window manager reports it active.
export async function focusWindow(id) {
  await waitFor(`window ${id} to be active`, async () => {
    if ((await activeWindow()) === String(Number(id))) return true;
    await xdotool('windowactivate', id).catch(() => xdotool('windowfocus', id));
    return false;
  }, { timeoutMs: 5000, intervalMs: 150 });
}

// Absolute screen point of (x, y) in the window's content; the centre when x or y is omitted.
export async function screenPoint(id, { x, y } = {}) {
  const g = await windowGeometry(id);
  return {
    x: g.x + (x ?? Math.floor(g.width / 2)),
    y: g.y + (y ?? Math.floor(g.height / 2)),
  };
}

// Key presses in xdotool's names ("ctrl+r", "Escape", "alt+Left"), one after the other, to the
// window, which is focused first.
export async function pressKeys(id, ...keys) {
  await focusWindow(id);
  await xdotool('key', '--clearmodifiers', '--delay', 30, ...keys);
}

export async function typeText(id, text) {
  await focusWindow(id);
  await xdotool('type', '--clearmodifiers', '--delay', 20, text);
}

export async function moveMouse(id, point = {}) {
  const p = await screenPoint(id, point);
  await xdotool('mousemove', '--sync', p.x, p.y);
  return p;
}

// Moves to the point and clicks `button` (1 left, 2 middle, 3 right, 8 back, 9 forward).
export async function click(id, { x, y, button = 1, repeat = 1 } = {}) {
  await moveMouse(id, { x, y });
  await xdotool('click', '--repeat', repeat, '--delay', 80, button);
}

// Press and release apart, for tests that look at what happens between them.
export async function buttonDown(id, { x, y, button = 1 } = {}) {
  await moveMouse(id, { x, y });
  await xdotool('mousedown', button);
}

export async function buttonUp(button = 1) {
  await xdotool('mouseup', button);
}

// The X11 "back" and "forward" mouse buttons, pressed and released over the window content.
export async function pressBackButton(id, point = {}) {
  await buttonDown(id, { ...point, button: 8 });
  await sleep(50);
  await buttonUp(8);
}

export async function pressForwardButton(id, point = {}) {
  await buttonDown(id, { ...point, button: 9 });
  await sleep(50);
  await buttonUp(9);
}
