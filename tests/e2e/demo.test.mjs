// The demo workspace as a user starts it: `./scripts/run --demo` builds the demo variant, serves
// demo/index.html and starts the application. The test clicks through the page's sections and
// reads each answer from the accessibility tree, checking it against what the desktop says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  artifactsDir, closeViaWindowManager, findWindows, repoRoot, startWindowManager, stopWindowManager, waitFor,
  windowGeometry, withScreenshotOnFailure,
} from './lib/desktop.mjs';
import { xdotool } from './lib/input.mjs';
import { dropFiles } from './lib/drag.mjs';
import { fakeOpener } from './lib/fake-opener.mjs';
import { privateAccessibilityBus, readPage } from './lib/accessibility.mjs';
import { portIsFree, readBuildState } from './lib/build.mjs';

before(startWindowManager);
after(stopWindowManager);

// The first run builds the demo variant: minutes on a loaded machine.
const buildTimeoutMs = Number(process.env.VELTA_DEMO_BUILD_TIMEOUT_MS ?? 40 * 60 * 1000);

// Waits until the page shows every line of `lines` as a paragraph; resolves the page.
function pageShows(env, lines, what = lines.join(' | ')) {
  return waitFor(what, async () => {
    const page = await readPage(env);
    return page && lines.every((l) => page.paragraphs.includes(l)) ? page : null;
  }, { timeoutMs: 20000, intervalMs: 200 });
}

// Clicks the page's button named `name` in window `id` where the accessibility tree says it is,
// scrolling the page with the mouse wheel until the button is in view.
async function clickButton(env, id, name) {
  const win = await windowGeometry(id);
  for (let attempt = 0; attempt < 40; ++attempt) {
    const page = await waitFor(`the button "${name}"`, async () => {
      const p = await readPage(env);
      return p?.buttons.some((b) => b.name === name) ? p : null;
    });
    const box = page.buttons.find((b) => b.name === name);
    const above = box.y < win.y;
    const below = box.y + box.height > win.y + win.height;
    if (!above && !below) {
      await xdotool('mousemove', '--sync', Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
      await xdotool('click', '1');
      return;
    }
    await xdotool('mousemove', '--sync', win.x + Math.round(win.width / 2), win.y + Math.round(win.height / 2));
    await xdotool('click', '--repeat', '3', above ? '4' : '5');
  }
  throw new Error(`the button "${name}" never came into view`);
}

// A picture of the window's content: the README's screenshot when VELTA_UPDATE_SCREENSHOT=1,
// else an artifact of the run. Taken from the screen, so that a menu popped up over the window
// shows as it is drawn (a picture of the window alone leaves a black hole where it is).
async function pictureOfWindow(id) {
  const file = process.env.VELTA_UPDATE_SCREENSHOT === '1'
    ? path.join(repoRoot, 'docs', 'screenshot.png') : path.join(artifactsDir, 'demo-window.png');
  mkdirSync(path.dirname(file), { recursive: true });
  const { x, y, width, height } = await windowGeometry(id);
  await promisify(execFile)('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
}

// The answer shown after "label: " in the page's paragraphs.
const answer = (page, label) => page.paragraphs.find((p) => p.startsWith(`${label}: `))?.slice(label.length + 2);

test('./scripts/run --demo shows the demo page, and each section shows what the bridge answers', async (t) => {
  const env = await privateAccessibilityBus(t);
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-demo-home-'));
  // The desktop's user directories, as a desktop session names them.
  mkdirSync(path.join(home, '.config'));
  writeFileSync(path.join(home, '.config', 'user-dirs.dirs'),
    'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const opener = fakeOpener();
  const runEnv = { ...process.env, ...env, ...opener.env, HOME: home,
    // The build keeps the user's compiler cache although HOME is a fresh directory.
    CCACHE_DIR: process.env.CCACHE_DIR ?? path.join(os.homedir(), '.cache', 'ccache') };
  for (const name of Object.keys(runEnv)) if (name.startsWith('XDG_')) delete runEnv[name];
  delete runEnv.TMPDIR;
  const runner = spawn(path.join(repoRoot, 'scripts', 'run'), ['--demo'],
    { env: runEnv, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  runner.stdout.on('data', (d) => (output += d));
  runner.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => runner.on('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => { try { process.kill(-runner.pid, 'SIGKILL'); } catch { /* already gone */ } });

  const [id] = await waitFor('the demo window', async () => {
    if (runner.exitCode !== null) throw new Error(`scripts/run --demo ended: ${output.slice(-2000)}`);
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  }, { timeoutMs: buildTimeoutMs, intervalMs: 1000 });

  await withScreenshotOnFailure(t, async () => {
    await pageShows(env, ['VELTA demo workspace'], 'the demo page');
    await clickButton(env, id, 'Run every section');

    // Application.
    let page = await pageShows(env, ['name: VELTA', 'version: 0.1.0', 'identifier: app.velta.desktop',
      'bundle type: null', 'shell version: 2.11.5']);
    // Base directories, from the environment the application was started with.
    page = await pageShows(env, [`home: ${home}`, `documents: ${home}/Documents`,
      `downloads: ${home}/Downloads`, `app config: ${home}/.config/app.velta.desktop`,
      `app data: ${home}/.local/share/app.velta.desktop`, `app cache: ${home}/.cache/app.velta.desktop`,
      'temp: /tmp']);
    // Path operations.
    await pageShows(env, ['separator: /', 'delimiter: :', 'join: /home/ada/notes/plan.md',
      'normalize: /srv/velta/logs/', 'dirname: /home/ada/notes', 'basename: plan', 'extname: gz',
      'is absolute: false']);
    // Window and monitors, against what X says about the window.
    page = await pageShows(env, ['title: VELTA', 'focused: true', 'scale factor: 1']);
    const geometry = await windowGeometry(id);
    assert.deepEqual(JSON.parse(answer(page, 'inner size')), { width: geometry.width, height: geometry.height });
    assert.deepEqual(JSON.parse(answer(page, 'web view size')), { width: geometry.width, height: geometry.height });
    assert.deepEqual(JSON.parse(answer(page, 'monitors')).map((m) => m.size), [{ width: 1920, height: 1080 }]);
    // Every section has answered: the picture shows them all.
    await pageShows(env, ['listening for drops']);
    await pictureOfWindow(id);
    // Events: listening, then a resize of the window is reported.
    await pageShows(env, ['listening: resize, move, focus, blur, demo://ping']);
    await xdotool('windowsize', id, 1000, 700);
    await pageShows(env, ['resized: 1000 x 700']);
    // Menu and channel: built and popped up once the menu family is in the build; until then
    // both sections say that it is not.
    page = await waitFor('the menu section', async () => {
      const p = await readPage(env);
      return p?.paragraphs.some((l) => l === 'popped up' || l.startsWith('The menu family')) ? p : null;
    });
    if (page.paragraphs.includes('popped up')) {
      assert.match(answer(page, 'menu built'), /^resource \d+$/);
      await xdotool('key', 'Escape');
      await pageShows(env, ['menu closed']);
    } else {
      assert.ok(page.paragraphs.includes('The menu family is not in this build yet (plugin menu not found).'));
      assert.ok(page.paragraphs.includes('No messages: plugin menu not found.'));
    }
    assert.match(answer(page, 'channel open'), /^__CHANNEL__:\d+$/);
    // File drop.
    await pageShows(env, ['listening for drops']);
    const dropped = path.join(mkdtempSync(path.join(os.tmpdir(), 'velta-demo-drop-')), 'notes.txt');
    writeFileSync(dropped, 'notes');
    await dropFiles([dropped], id);
    await pageShows(env, [`dropped: ${dropped}`]);
    // Links: handed to the desktop's opener, not loaded in the window.
    await clickButton(env, id, 'Open velta.app in the browser');
    await pageShows(env, ['open_url: null']);
    assert.deepEqual(opener.calls(), [['https://velta.app/']]);

    // The page holds a close request, then lets the window close; the server goes with it.
    await clickButton(env, id, 'Hold the window open');
    await pageShows(env, ['holding: closing the window now asks this page']);
    await closeViaWindowManager('VELTA');
    await pageShows(env, ['close requested: held open']);
    assert.ok((await findWindows('VELTA')).includes(id), 'the window stays open');
    await clickButton(env, id, 'Let it close');
    await pageShows(env, ['released: the next close ends the application']);
    await closeViaWindowManager('VELTA');
    assert.deepEqual(await ended, { code: 0, signal: null }, output.slice(-2000));
    assert.ok(await portIsFree(readBuildState('demo').proxyPort), 'the demo proxy has stopped');
  });
});
