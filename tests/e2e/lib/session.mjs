// A private D-Bus session bus for the stand-ins of desktop services that the shell talks to
// (the accessibility bus is in accessibility.mjs, the fake `xdg-open` in fake-opener.mjs).
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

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
