// A private D-Bus session bus for the stand-ins of desktop services that the shell talks to, and
// the stand-in file manager on it (the accessibility bus is in accessibility.mjs, the fake
// `xdg-open` in fake-opener.mjs).
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const fileManagerSource = path.join(here, '..', 'tools', 'file-manager', 'file-manager.c');
const fileManagerBinary = path.join(here, '..', '.build', 'file-manager');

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

// The fake file manager (tools/file-manager), compiled on first use, on the bus at `address`;
// resolves { calls } once it owns the name. `calls` collects every ShowItems call it gets.
export async function fileManager(t, address) {
  if (!existsSync(fileManagerBinary) ||
      statSync(fileManagerBinary).mtimeMs < statSync(fileManagerSource).mtimeMs) {
    mkdirSync(path.dirname(fileManagerBinary), { recursive: true });
    const { stdout } = await run('pkg-config', ['--cflags', '--libs', 'dbus-1']);
    const tmp = `${fileManagerBinary}.${process.pid}.tmp`;
    await run('cc', ['-std=c11', '-O1', '-Wall', '-Wextra', '-Werror', '-o', tmp, fileManagerSource,
      ...stdout.trim().split(/\s+/)]);
    await run('mv', ['-f', tmp, fileManagerBinary]);
  }
  const child = spawn(fileManagerBinary, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.after(() => child.kill());
  const calls = [];
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.on('line', (line) => (line.startsWith('ready') ? resolve() : calls.push(JSON.parse(line))));
    child.once('exit', (code) => reject(new Error(`the fake file manager exited (${code})`)));
  });
  return { calls };
}
