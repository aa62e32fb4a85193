// The accessibility tree of the shell under test: what a screen reader would read, which is how
// the tests see the pages of the shell's own (they have no harness script to report with).
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { repoRoot, waitFor } from './desktop.mjs';

const run = promisify(execFile);

// A private session bus for one test and the accessibility bus it starts, on which the shell's
// accessibility bridge and the reader meet. The accessibility bus is named outright: the one an
// earlier program left on the display (its address stays on the root window) may be gone.
// Resolves the environment to start both with.
export async function privateAccessibilityBus(t) {
  const bus = spawn('dbus-daemon', ['--session', '--print-address=1', '--nofork'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => bus.kill());
  const session = await new Promise((resolve, reject) => {
    bus.stdout.once('data', (d) => resolve(String(d).trim()));
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });
  const { stdout } = await run('dbus-send', ['--session', '--print-reply=literal',
    '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'],
  { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: session } });
  return { DBUS_SESSION_BUS_ADDRESS: session, AT_SPI_BUS_ADDRESS: stdout.trim(), NO_AT_BRIDGE: '0' };
}

const tools = path.join(repoRoot, 'tests', 'e2e', 'tools');

// Runs a reader of tools/ against the running velta-desktop with the reader's own arguments
// after the application's name (-B: the readers' shared module leaves no bytecode in the source
// tree); resolves its JSON, or null when the application or what it looks for is not there (yet).
export async function readAccessible(env, tool, args = []) {
  try {
    const { stdout } = await run('/usr/bin/python3',
      ['-B', path.join(tools, tool), 'velta-desktop', ...args],
      { env: { ...process.env, ...env }, timeout: 10000 });
    return JSON.parse(stdout);
  } catch {
    return null;
  }
}

// The page the web view shows: { url, paragraphs, links } (tools/accessibility/read-page.py).
export const readPage = (env) => readAccessible(env, 'accessibility/read-page.py');

// The menu bar (tools/accessibility/read-menu-bar.py) as [[menu name, [item text]]], an item
// written as its name and its shortcut ("Copy <Primary>c"), a separator as "---"; null while
// there is no bar.
export async function readMenuBar(env) {
  const bar = await readAccessible(env, 'accessibility/read-menu-bar.py');
  return bar && bar.menus.map((m) => [m.name, m.items.map((i) =>
    (i.role === 'separator' ? '---' : `${i.name}${i.shortcut ? ` ${i.shortcut}` : ''}`))]);
}

// Chooses the menu bar item `item` (its accessible name) and reads the About panel it opens
// (tools/accessibility/read-about.py): { title, labels }, the labels showing on the panel.
export async function openAboutPanel(env, item) {
  await waitFor(`the menu item ${item}`, () =>
    readAccessible(env, 'accessibility/read-about.py', ['--open', item]));
  return waitFor('the About panel in the accessibility tree', () =>
    readAccessible(env, 'accessibility/read-about.py'));
}
