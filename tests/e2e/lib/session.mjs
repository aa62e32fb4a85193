// Stand-ins for the desktop session that the shell talks to: private D-Bus session buses (with
// the accessibility bus), and a fake `xdg-open` that records what it was asked to open.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);

// A directory holding a fake `xdg-open` that appends its arguments, as one JSON array per line,
// to its log and exits with VELTA_FAKE_OPEN_STATUS. `env` puts it first on PATH.
export function fakeOpener({ status = 0 } = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'velta-opener-'));
  const log = path.join(dir, 'calls.log');
  writeFileSync(path.join(dir, 'xdg-open'), `#!${process.execPath}
require('fs').appendFileSync(process.env.VELTA_FAKE_OPEN_LOG, JSON.stringify(process.argv.slice(2)) + '\\n');
process.exit(Number(process.env.VELTA_FAKE_OPEN_STATUS || 0));
`);
  chmodSync(path.join(dir, 'xdg-open'), 0o755);
  return {
    dir,
    env: { PATH: `${dir}:${process.env.PATH}`, VELTA_FAKE_OPEN_LOG: log, VELTA_FAKE_OPEN_STATUS: String(status) },
    calls: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
  };
}

// A private session bus; resolves { address, close() }. Ending the command inside
// dbus-run-session ends the bus.
export async function privateBus(t) {
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS $$"; exec sleep 600'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', () => reject(new Error('dbus-run-session ended')));
  });
  const [address, pid] = line.split(' ');
  const close = () => { try { process.kill(Number(pid)); } catch { /* already gone */ } };
  t.after(close);
  return { address, close };
}

// A private session bus for one test and the accessibility bus it starts, on which the shell's
// accessibility bridge and the reader meet. The accessibility bus is named outright: the one an
// earlier program left on the display (its address stays on the root window) may be gone.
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

