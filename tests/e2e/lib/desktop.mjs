// The desktop the end-to-end tests run on: the X display that xvfb-run gave us, Openbox as the
// window manager, the shell under test as a child process, and X tools to look and act.
import { spawn, execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..');
export const artifactsDir = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

export const shellBinary =
  process.env.VELTA_BIN ?? path.join(repoRoot, 'build', 'default', 'src', 'app', 'velta-desktop');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, { timeoutMs = 15000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

let openbox;
let openboxExited;

// The window that the running window manager names on the root window, or null. The property
// outlives the window manager that set it, so a window manager is running only while that window
// exists.
async function managerCheckWindow() {
  try {
    const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
    const id = /window id # (0x[0-9a-f]+)/i.exec(stdout)?.[1];
    if (!id) return null;
    await run('xwininfo', ['-id', id]);
    return id;
  } catch {
    return null;
  }
}

export async function startWindowManager() {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the end-to-end tests under xvfb-run -a');
  if (openbox) return;
  // A window manager of an earlier test file may still be on its way out: windows mapped while
  // it dies would wait for it for ever. Let it go first; one that stays is replaced.
  await waitFor('the previous window manager to end', async () => !(await managerCheckWindow()),
    { timeoutMs: 5000 }).catch(() => {});
  // Openbox has been seen, rarely, to exit with status 1 at once on a fresh display; what it said
  // is printed, and it is started again (three tries).
  for (let attempt = 1; ; attempt++) {
    try {
      await launchWindowManager();
      return;
    } catch (error) {
      openbox = undefined;
      openboxExited = undefined;
      if (attempt === 3 || !/^openbox exited/.test(error.message)) throw error;
      console.warn(`# ${error.message}; starting it again`);
    }
  }
}

async function launchWindowManager() {
  const child = spawn('openbox', ['--sm-disable', '--replace'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  child.stderr.on('data', (d) => { said = (said + d).slice(-2000); });
  openbox = child;
  openboxExited = new Promise((resolve) => child.on('exit', resolve));
  // Openbox is up once the window it names as the window manager's exists.
  let exited;
  await waitFor('the window manager', async () => {
    if (child.exitCode !== null || child.signalCode !== null) {
      exited = new Error(`openbox exited (${child.exitCode ?? child.signalCode}): ${said.trim()}`);
      return true;
    }
    return managerCheckWindow();
  });
  if (exited) throw exited;
}

// Ends the window manager and resolves once it has exited, so that the next one starts clean.
export async function stopWindowManager() {
  if (!openbox) return;
  const exited = openboxExited;
  openbox.kill();
  openbox = undefined;
  openboxExited = undefined;
  await exited;
}

// Starts the shell; resolves its exit as { code, signal, stdout, stderr }.
export function launchShell(options = {}) {
  return launchBinary(shellBinary, options);
}

// Starts a given build of the shell (for instance the end-to-end build); as launchShell.
export function launchBinary(binary, { args = [], env = {} } = {}) {
  if (!existsSync(binary)) throw new Error(`no shell binary at ${binary}`);
  if (!env.AT_SPI_BUS_ADDRESS) {
    // An accessibility bus an earlier test started leaves its address on the root window when
    // it goes; the engine's content process would find it there and warn that it cannot connect.
    try {
      execFileSync('xprop', ['-root', '-remove', 'AT_SPI_BUS'], { stdio: 'ignore' });
    } catch { /* no display or no xprop: nothing was left either */ }
  }
  const child = spawn(binary, args, {
    env: {
      ...process.env,
      // No accessibility bus runs here; without this GTK warns on standard error.
      NO_AT_BRIDGE: '1',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
  return { child, exited };
}

// Visible top-level windows whose title is exactly `title`.
export async function findWindows(title) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function windowGeometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

// The window manager's frame around a client window: the ancestor that is a child of the root
// window (the client itself when nothing reparented it).
export async function frameGeometry(id) {
  let current = id;
  for (let depth = 0; depth < 10; ++depth) {
    const { stdout } = await run('xwininfo', ['-tree', '-id', current]);
    const root = /Root window id: (0x[0-9a-f]+)/i.exec(stdout)[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/i.exec(stdout)[1];
    if (parent === root) break;
    current = parent;
  }
  return windowGeometry(current);
}

export async function screenSize() {
  const { stdout } = await run('xdpyinfo');
  const [, w, h] = /dimensions:\s+(\d+)x(\d+) pixels/.exec(stdout);
  return { width: Number(w), height: Number(h) };
}

// Asks the window manager to close the window, as the title bar's close button does.
export async function closeViaWindowManager(title) {
  await run('wmctrl', ['-c', title, '-F']);
}

export async function screenshot(name) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name.replace(/[^a-z0-9-]+/gi, '_')}.png`);
  try {
    await run('import', ['-window', 'root', file]);
  } catch {
    // A missing screenshot must not hide the test's own failure.
  }
  return file;
}

// Runs `body`, saving a screenshot of the screen when it fails.
export async function withScreenshotOnFailure(t, body) {
  try {
    await body();
  } catch (error) {
    const file = await screenshot(t.name);
    error.message += `\n(screenshot: ${file})`;
    throw error;
  }
}
