// The Wayland desktop of the end-to-end tests: a headless compositor (sway with the software
// renderer, no input device) with a runtime folder and a session bus of its own, a long-lived
// virtual keyboard and pointer on its seat (tools/wayland-input), the compositor's window tree
// for finding windows, and grim for screenshots. The X11 desktop is desktop.mjs.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { artifactsDir, launchBinary, waitFor, sleep } from './desktop.mjs';
import { startTestWorkspace } from './workspace.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const toolDir = path.join(here, '..', 'tools', 'wayland-input');
const buildDir = path.join(here, '..', '.build', 'wayland-input');
const inputBinary = path.join(buildDir, 'wayland-input');
const protocols = ['virtual-keyboard-unstable-v1', 'wlr-virtual-pointer-unstable-v1'];

// Compiles the input client (and its protocol code, through wayland-scanner) when it is missing
// or older than a source; resolves its path.
export async function ensureInputClient() {
  const sources = [path.join(toolDir, 'wayland-input.c'), ...protocols.map((p) => path.join(toolDir, `${p}.xml`))];
  if (existsSync(inputBinary) &&
      sources.every((s) => statSync(s).mtimeMs <= statSync(inputBinary).mtimeMs)) {
    return inputBinary;
  }
  mkdirSync(buildDir, { recursive: true });
  const code = [];
  for (const p of protocols) {
    const xml = path.join(toolDir, `${p}.xml`);
    await run('wayland-scanner', ['client-header', xml, path.join(buildDir, `${p}-client-protocol.h`)]);
    await run('wayland-scanner', ['private-code', xml, path.join(buildDir, `${p}-protocol.c`)]);
    code.push(path.join(buildDir, `${p}-protocol.c`));
  }
  const { stdout } = await run('pkg-config', ['--cflags', '--libs', 'wayland-client', 'xkbcommon']);
  const tmp = `${inputBinary}.${process.pid}.tmp`;
  await run('cc', ['-std=c11', '-O1', '-Wall', '-Wextra', '-Werror', `-I${buildDir}`, '-o', tmp,
    sources[0], ...code, ...stdout.trim().split(/\s+/)]);
  await run('mv', ['-f', tmp, inputBinary]);
  return inputBinary;
}

// evdev key codes of the keys the tests press, by xdotool's names (lower case).
const keyCodes = {
  escape: 1, backspace: 14, tab: 15, return: 28, ctrl: 29, control_l: 29, shift: 42, shift_l: 42,
  alt: 56, alt_l: 56, space: 57, f1: 59, f2: 60, f3: 61, f4: 62, f5: 63, f6: 64, f7: 65, f8: 66,
  f9: 67, f10: 68, f11: 87, f12: 88, up: 103, left: 105, right: 106, down: 108, super: 125,
};
const rows = ['1234567890', 'qwertyuiop', 'asdfghjkl', 'zxcvbnm'];
const rowStarts = [2, 16, 30, 44];
rows.forEach((row, i) => [...row].forEach((ch, j) => { keyCodes[ch] = rowStarts[i] + j; }));

function keyCode(name) {
  const code = keyCodes[name.toLowerCase()];
  if (code === undefined) throw new Error(`no key code for "${name}"`);
  return code;
}

// The input client on a running compositor: `send(line)` resolves once the compositor has it.
async function startInput(env, width, height) {
  const binary = await ensureInputClient();
  const child = spawn(binary, [String(width), String(height)], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  child.stderr.on('data', (d) => { said += d; });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  let failed;
  lines.on('line', (line) => waiting.shift()?.(line));
  child.once('exit', (code) => {
    failed = new Error(`wayland-input ended (${code}): ${said.trim()}`);
    for (const w of waiting.splice(0)) w(null);
  });
  const next = () => new Promise((resolve) => (failed ? resolve(null) : waiting.push(resolve)));
  const ready = await next();
  if (ready !== 'ready') throw failed ?? new Error(`wayland-input said ${ready}`);
  let queue = Promise.resolve();
  const send = (line) => {
    queue = queue.then(async () => {
      child.stdin.write(`${line}\n`);
      const answer = await next();
      if (answer !== 'ok') throw failed ?? new Error(`wayland-input: ${answer}`);
    });
    return queue;
  };
  return { child, send };
}

// How to start sway. It refuses to run as root: as root it runs in a user namespace of its own
// where it is an ordinary user (the files it makes are still root's); where user namespaces are
// not allowed, as the unprivileged user "nobody", who is then given the runtime folder (root's
// clients reach it all the same).
async function swayCommand(runtime, config) {
  if (process.getuid() !== 0) return ['sway', '-c', config];
  const inNamespace = ['unshare', '--user', '--map-user=1000', '--map-group=1000', '--'];
  try {
    await run(inNamespace[0], [...inNamespace.slice(1), 'true']);
    return [...inNamespace, 'sway', '-c', config];
  } catch {
    await run('chown', ['nobody:nogroup', runtime]);
    return ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--', 'sway', '-c', config];
  }
}

// Starts sway on a headless output of `width` × `height` pixels at `scale`. Resolves
// { env, swaymsg(...), tree(), windows(), keys(...), type(text), pointerTo(x, y), click(...),
//   screenshot(name), launch(binary, options), close() }; `env` is what a client needs (the
// display, the runtime folder, the session bus), without DISPLAY.
export async function startCompositor({ width = 1920, height = 1080, scale = 1 } = {}) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), 'velta-wayland-'));
  // GTK and the compositor want the runtime folder to be the user's alone.
  await run('chmod', ['700', runtime]);
  const config = path.join(runtime, 'sway.config');
  // Every window floats at the size it asks for, centred, without a compositor-drawn border,
  // and the output never dims or locks.
  writeFileSync(config, [
    `output HEADLESS-1 resolution ${width * scale}x${height * scale} scale ${scale}`,
    'xwayland disable',
    'default_border none',
    'default_floating_border none',
    'for_window [title=".*"] floating enable',
    'focus_follows_mouse no',
    '',
  ].join('\n'));

  // The session bus first, on a socket in the runtime folder.
  const busPath = path.join(runtime, 'bus');
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${busPath}`],
    { stdio: 'ignore' });
  await waitFor('the session bus', async () => existsSync(busPath), { timeoutMs: 5000 });

  const base = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'SWAYSOCK', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS']) {
    delete base[name];
  }
  base.XDG_RUNTIME_DIR = runtime;
  base.DBUS_SESSION_BUS_ADDRESS = `unix:path=${busPath}`;
  const command = await swayCommand(runtime, config);
  const sway = spawn(command[0], command.slice(1), {
    env: { ...base, WLR_BACKENDS: 'headless', WLR_RENDERER: 'pixman', WLR_LIBINPUT_NO_DEVICES: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let said = '';
  sway.stderr.on('data', (d) => { said = (said + d).slice(-4000); });
  const swayExited = new Promise((resolve) => sway.once('exit', resolve));
  const sockets = () => readdirSync(runtime);
  let socket;
  let display;
  await waitFor('the compositor', async () => {
    if (sway.exitCode !== null) throw new Error(`sway exited (${sway.exitCode}): ${said.trim()}`);
    socket = sockets().find((f) => /^sway-ipc\..*\.sock$/.test(f));
    display = sockets().find((f) => /^wayland-\d+$/.test(f));
    return socket && display;
  }, { timeoutMs: 10000 }).catch((error) => {
    throw new Error(`${error.message}\n${said.trim()}`);
  });
  // DISPLAY is named to be left out: launchBinary starts from this process's environment.
  const env = {
    ...base, WAYLAND_DISPLAY: display, SWAYSOCK: path.join(runtime, socket), GDK_BACKEND: 'wayland',
    DISPLAY: undefined,
  };
  const swaymsg = async (...args) => {
    const { stdout } = await run('swaymsg', ['-r', ...args], { env });
    return stdout.trim() ? JSON.parse(stdout) : null;
  };
  await waitFor('the compositor to answer', () => swaymsg('-t', 'get_version'), { timeoutMs: 5000 });
  const input = await startInput(env, width, height);

  // Keys are held for a moment, as a hand does (and as xdotool does on X11): the shell decides
  // on a release from what became of the press, which the engine hands back a little later.
  const tap = async (combo) => {
    const codes = combo.split('+').map(keyCode);
    for (const code of codes) await input.send(`key ${code} 1`);
    await sleep(40);
    for (const code of [...codes].reverse()) await input.send(`key ${code} 0`);
  };
  const compositor = {
    env,
    runtime,
    swaymsg,
    tree: () => swaymsg('-t', 'get_tree'),
    outputs: () => swaymsg('-t', 'get_outputs'),
    // Every application window in the tree: { id, app_id, name, pid, focused, rect, window_rect, geometry }.
    async windows() {
      const found = [];
      const walk = (node) => {
        if (node.app_id !== undefined && node.pid) found.push(node);
        for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) walk(child);
      };
      walk(await compositor.tree());
      return found;
    },
    // The visible windows titled `title`, once there is one.
    async waitForWindow(title, { timeoutMs = 15000 } = {}) {
      return waitFor(`a window titled ${title}`, async () => {
        const matching = (await compositor.windows()).filter((w) => w.name === title && w.visible);
        return matching.length ? matching[0] : null;
      }, { timeoutMs });
    },
    async focus(window) {
      await swaymsg(`[con_id=${window.id}]`, 'focus');
    },
    // Key presses in xdotool's names ("ctrl+w", "Escape", "F10"), one after the other.
    async keys(...combos) {
      for (const combo of combos) {
        await tap(combo);
        await sleep(30);
      }
    },
    async type(text) {
      for (const ch of text) {
        await tap(ch === ' ' ? 'space' : ch);
        await sleep(20);
      }
    },
    // The pointer to (x, y) of the layout, in logical pixels.
    pointerTo: (x, y) => input.send(`move ${Math.round(x)} ${Math.round(y)}`),
    async click(x, y) {
      await compositor.pointerTo(x, y);
      await input.send('button 272 1');
      await sleep(50);
      await input.send('button 272 0');
    },
    // The content's top-left corner of a window in the layout (logical pixels): the frame's
    // rectangle plus the surface's offset in it.
    contentOrigin: (window) => ({ x: window.rect.x + window.window_rect.x, y: window.rect.y + window.window_rect.y }),
    // The screen as it is now: { width, height, pixel(x, y) → [r, g, b] } (grim's PPM).
    async grab() {
      const { stdout } = await run('grim', ['-t', 'ppm', '-'], { env, encoding: 'buffer', maxBuffer: 64 << 20 });
      const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(stdout.subarray(0, 64).toString('latin1'));
      if (!header) throw new Error('grim gave no PPM image');
      const [text, w, h] = header;
      const data = stdout.subarray(text.length);
      const width = Number(w);
      return {
        width,
        height: Number(h),
        pixel: (x, y) => [...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)],
      };
    },
    async screenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, `${name.replace(/[^a-z0-9-]+/gi, '_')}.png`);
      await run('grim', [file], { env });
      return file;
    },
    // Runs `body`, saving a screenshot when it fails.
    async withScreenshotOnFailure(t, body) {
      try {
        await body();
      } catch (error) {
        let file = '(none)';
        try {
          file = await compositor.screenshot(`wayland-${t.name}`);
        } catch { /* a missing screenshot must not hide the failure */ }
        error.message += `\n(screenshot: ${file})`;
        throw error;
      }
    },
    // Starts a build of the shell on this compositor, as launchBinary does.
    launch(binary, { args = [], env: extra = {} } = {}) {
      return launchBinary(binary, { args, env: { ...env, ...extra } });
    },
    async close() {
      input.child.kill();
      sway.kill();
      await swayExited;
      bus.kill();
      rmSync(runtime, { recursive: true, force: true });
    },
  };
  return compositor;
}

// Weston on its headless backend, for what sway cannot show: sway asks every window to leave
// its frame to the compositor, Weston lets GTK draw its own (client-side decorations). Resolves
// { env, waitForWindow(), close() }, a desktop as page.mjs's launch() takes; Weston has no way
// to list windows, so waitForWindow resolves at once and the tests wait for the page.
export async function startWeston({ width = 1920, height = 1080 } = {}) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), 'velta-weston-'));
  await run('chmod', ['700', runtime]);
  const base = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete base[name];
  base.XDG_RUNTIME_DIR = runtime;
  const weston = spawn('weston', ['--backend=headless-backend.so', '--socket=wayland-1', '--no-config',
    `--width=${width}`, `--height=${height}`, '--idle-time=0'], { env: base, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  weston.stderr.on('data', (d) => { said = (said + d).slice(-4000); });
  const exited = new Promise((resolve) => weston.once('exit', resolve));
  await waitFor('Weston', async () => {
    if (weston.exitCode !== null) throw new Error(`weston exited (${weston.exitCode}): ${said.trim()}`);
    return existsSync(path.join(runtime, 'wayland-1'));
  }, { timeoutMs: 10000 });
  return {
    env: { ...base, WAYLAND_DISPLAY: 'wayland-1', GDK_BACKEND: 'wayland', DISPLAY: undefined },
    waitForWindow: async () => null,
    async close() {
      weston.kill();
      await exited;
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

// A test file's compositor and test workspace, as useTestWorkspace (page.mjs) gives the X11 files
// theirs: started before the file's tests, `use(wl, ws)` then, both closed after them.
export function useCompositorAndWorkspace(use) {
  let wl;
  let ws;
  before(async () => {
    wl = await startCompositor();
    ws = await startTestWorkspace();
    use(wl, ws);
  });
  after(async () => {
    await ws?.close();
    await wl?.close();
  });
}
