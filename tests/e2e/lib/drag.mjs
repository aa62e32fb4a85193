// File drops onto a window, as a user drags files from a file manager: a small GTK helper
// (tools/drag-source) offers the files as text/uri-list, and xdotool drags from it with the real
// (XTEST) pointer. The helper is compiled on first use into tests/e2e/.build/.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const helperSource = path.resolve(here, '..', 'tools', 'drag-source', 'drag-source.c');
const helperBuildDir = path.resolve(here, '..', '.build');
export const dragHelperPath = path.join(helperBuildDir, 'drag-source');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Compiles the helper when it is missing or older than its source; resolves its path.
export async function ensureDragHelper() {
  if (existsSync(dragHelperPath) &&
      statSync(dragHelperPath).mtimeMs >= statSync(helperSource).mtimeMs) {
    return dragHelperPath;
  }
  mkdirSync(helperBuildDir, { recursive: true });
  const { stdout } = await run('pkg-config', ['--cflags', '--libs', 'gtk+-3.0']);
  const tmp = `${dragHelperPath}.${process.pid}.tmp`;
  await run('cc', ['-std=c11', '-O1', '-Wall', '-Wextra', '-Werror', '-o', tmp, helperSource,
    ...stdout.trim().split(/\s+/)]);
  await run('mv', ['-f', tmp, dragHelperPath]);
  return dragHelperPath;
}

// Runs the helper in `mode` ("source" or "target") with its window at (x, y). Resolves once the
// window is on screen: { child, windowId, events, next(event, timeoutMs), exited, stop() }.
// `events` collects every line the helper printed; `next` waits for one that starts with `event`.
export async function startDragHelper(mode, { x = 0, y = 0, args = [] } = {}) {
  const binary = await ensureDragHelper();
  const child = spawn(binary, [mode, String(x), String(y), ...args], {
    env: { ...process.env, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const events = [];
  const waiters = [];
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  createInterface({ input: child.stdout }).on('line', (line) => {
    events.push(line);
    for (const w of [...waiters]) {
      if (line === w.event || line.startsWith(`${w.event} `)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  const next = (event, timeoutMs = 10000) => {
    const seen = events.find((l) => l === event || l.startsWith(`${event} `));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const entry = { event, resolve: (l) => { clearTimeout(timer); resolve(l); } };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(entry), 1);
        reject(new Error(`drag helper (${mode}) printed no "${event}" within ${timeoutMs} ms; ` +
          `events: ${JSON.stringify(events)}; stderr: ${stderr}`));
      }, timeoutMs);
      waiters.push(entry);
    });
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await exited;
  };
  const ready = await Promise.race([
    next('ready'),
    exited.then(({ code }) => { throw new Error(`drag helper exited (${code}): ${stderr}`); }),
  ]);
  return { child, windowId: ready.split(' ')[1], events, next, exited, stop };
}

async function geometry(id) {
  const { stdout } = await run('xwininfo', ['-id', String(id)]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
    width: field('Width'), height: field('Height'),
  };
}

async function screen() {
  const { stdout } = await run('xdpyinfo');
  const [, w, h] = /dimensions:\s+(\d+)x(\d+) pixels/.exec(stdout);
  return { width: Number(w), height: Number(h) };
}

const overlaps = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

const xdotool = (...args) => run('xdotool', args.map(String));

// Drags `paths` (files, as file:// URIs; strings that already hold "://" go as they are) from the
// helper onto the window `targetWindowId` and drops them at (x, y) in its content area (its
// centre by default). Resolves the helper's events, e.g. ["ready …", "begin", "data-get", "end"]:
// "data-get" means the target asked for the files; a "failed" line means the drop was refused.
export async function dropFiles(paths, targetWindowId, { x, y, steps = 25, stepDelayMs = 15 } = {}) {
  const uris = paths.map((p) => (/^[a-z][a-z0-9+.-]*:\/\//i.test(p) ? p : pathToFileURL(path.resolve(p)).href));
  const target = await geometry(targetWindowId);
  const { width, height } = await screen();
  // Put the helper in a corner the target does not cover, so pressing on it cannot hit the target.
  const size = { width: 160, height: 120 };
  const corners = [
    { x: 0, y: 0 }, { x: width - size.width, y: 0 },
    { x: 0, y: height - size.height }, { x: width - size.width, y: height - size.height },
  ];
  const corner = corners.find((c) => !overlaps({ ...c, ...size }, target)) ?? corners[0];
  const helper = await startDragHelper('source', { ...corner, args: uris });
  let held = false;
  try {
    const from = await geometry(helper.windowId);
    const start = { x: from.x + Math.floor(from.width / 2), y: from.y + Math.floor(from.height / 2) };
    const end = {
      x: target.x + (x ?? Math.floor(target.width / 2)),
      y: target.y + (y ?? Math.floor(target.height / 2)),
    };
    // Each xdotool run costs a process start, so each leg of the drag is one chained run.
    const pause = (ms) => ['sleep', (ms / 1000).toFixed(3)];
    await xdotool('mousemove', '--sync', start.x, start.y, ...pause(100), 'mousedown', 1);
    held = true;
    // Past GTK's drag threshold in small moves, so the helper sees a drag and not a click.
    const threshold = [];
    for (let i = 1; i <= 4; ++i) threshold.push('mousemove', start.x + i * 4, start.y + i * 4, ...pause(30));
    await xdotool(...pause(100), ...threshold);
    await helper.next('begin', 5000);
    const moves = [];
    for (let i = 1; i <= steps; ++i) {
      const px = Math.round(start.x + ((end.x - start.x) * i) / steps);
      const py = Math.round(start.y + ((end.y - start.y) * i) / steps);
      moves.push('mousemove', px, py, ...pause(stepDelayMs));
    }
    // A few moves on the spot: the target answers the position messages before the drop.
    for (const d of [1, -1, 0]) moves.push('mousemove', end.x + d, end.y, ...pause(60));
    await xdotool(...moves, ...pause(200));
    await xdotool('mouseup', 1);
    held = false;
    await helper.next('end', 10000);
    await Promise.race([helper.exited, sleep(2000)]);
    return [...helper.events];
  } finally {
    // A drag that went wrong may leave the button held; let it go so later tests start clean.
    if (held) await xdotool('mouseup', 1).catch(() => {});
    await helper.stop();
  }
}
