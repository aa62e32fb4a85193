// The shell's processes as /proc shows them, read without a separate program so that a process
// that ends while it is being looked at is simply not there.
import { readdirSync, readFileSync } from 'node:fs';

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}

// Whether `pid` is `ancestor` or one of its descendants.
export function descendsFrom(pid, ancestor) {
  for (let p = pid, i = 0; p > 1 && i < 64; p = parentOf(p), i++) {
    if (p === ancestor) return true;
  }
  return false;
}

// The web content processes of the shell `shellPid` (inside the engine's sandbox, so not its
// children but further down).
export function contentProcesses(shellPid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let command = '';
    try {
      command = readFileSync(`/proc/${name}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (command.includes('WebKitWebProcess') && descendsFrom(Number(name), shellPid)) found.push(Number(name));
  }
  return found;
}
