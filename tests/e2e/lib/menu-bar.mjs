// The application's menu bar as the accessibility tree shows it, read on a private bus.
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { repoRoot } from './desktop.mjs';

const run = promisify(execFile);
const reader = path.join(repoRoot, 'tests', 'e2e', 'tools', 'read-menu-bar', 'read-menu-bar.py');

// A private session bus for one test and the accessibility bus it starts, on which the shell's
// accessibility bridge and the reader meet; resolves the environment the shell and the reader
// need. The accessibility bus is named outright: the one an earlier program left on the display
// (its address stays on the root window) may be gone.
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

// The menu bar of the running shell: [[menu name, [item text]]], an item written as its name
// and its shortcut ("Copy <Primary>c"), a separator as "---". Fails while there is no bar.
export async function readMenuBar(env) {
  const { stdout } = await run('/usr/bin/python3', [reader, 'velta-desktop'],
    { env: { ...process.env, ...env } });
  return JSON.parse(stdout).menus.map((m) => [m.name, m.items.map((i) =>
    (i.role === 'separator' ? '---' : `${i.name}${i.shortcut ? ` ${i.shortcut}` : ''}`))]);
}
