// Runs a script in the test workspace page of a freshly started shell and collects what it
// returned. Shared by the tests of the bridge and of the command families.
import { before, after } from 'node:test';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findWindows, waitFor, startWindowManager, stopWindowManager } from './desktop.mjs';
import { startTestWorkspace } from './workspace.mjs';

// Registers the calling test file's hooks: the window manager and the test workspace start
// before its tests and stop after them. `use` receives the workspace once it runs.
export function useTestWorkspace(use) {
  let ws;
  before(async () => {
    await startWindowManager();
    ws = await startTestWorkspace();
    use(ws);
  });
  after(async () => {
    await ws?.close();
    await stopWindowManager();
  });
}

export const harness = '<script src="/__harness.js"></script>';

// The X11 desktop of desktop.mjs, as launch() needs a desktop: what to add to the shell's
// environment, and the wait for a window by title (resolving the window's id).
export const x11Desktop = {
  env: {},
  async waitForWindow(title) {
    const [id] = await waitFor(`the ${title} window`, async () => {
      const ids = await findWindows(title);
      return ids.length ? ids : null;
    });
    return id;
  },
};

// Starts the test build of the workspace `ws` with a private HOME, so nothing it might save
// lands anywhere shared, and `env` over it, on `desktop` (the X11 one unless given; the
// Wayland lane passes its compositor); kills it when the test `t` ends. Resolves
// { id, child, exited, home } once its window is up (`id` is the window as the desktop gives it).
export async function launch(ws, t, env = {}, desktop = x11Desktop) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  const { child, exited } = ws.launch({ env: { ...desktop.env, HOME: home, ...env } });
  t.after(() => child.kill('SIGKILL'));
  const id = await desktop.waitForWindow('VELTA');
  return { id, child, exited, home };
}

// Serves a page at `pagePath` that runs `body` (an async function's text, with `invoke` in
// scope), starts the shell with a private HOME and resolves { value } or { error }.
export async function inPage(ws, t, body, { head = '', pagePath = '/app/', env = {}, desktop } = {}) {
  ws.server.clear();
  ws.server.route(pagePath, `<!doctype html><html><head><meta charset="utf-8">${head}${harness}</head><body><script>
    const invoke = (...args) => window.__SKIFF_INTERNALS__.invoke(...args);
    (async () => { ${body} })().then(
      (value) => report('out', { value: value === undefined ? null : value }),
      (error) => report('out', { error: typeof error === 'string' ? error : String(error && error.message || error) }));
  </script></body></html>`);
  const { child, exited, id, home } = await launch(ws, t, env, desktop);
  const out = await ws.server.result('out', { timeoutMs: 20000 });
  return Object.assign(out, { child, exited, id, home });
}

// Runs `calls` ([command] or [command, payload]) from the local page (src/assets, test builds:
// /__test/calls.html), reached from the workspace page of a freshly started shell, and resolves
// what it reported: { origin, url, results }. `query` is the page's query, for checking its url.
export async function callsFromLocalPage(ws, t, calls) {
  const query = calls.map(([cmd, payload]) => `cmd=${encodeURIComponent(cmd)}` +
    (payload === undefined ? '' : `&payload=${encodeURIComponent(JSON.stringify(payload))}`)).join('&');
  const out = await inPage(ws, t, `
    location.href = 'skiff://localhost/__test/calls.html?${query}';
    return 'navigating';`);
  if (out.value !== 'navigating') throw new Error(`the workspace page failed: ${out.error}`);
  return { ...(await ws.server.result('local-calls')), query };
}
