// A fake `xdg-open` for the tests that check what the shell hands to the desktop's opener.
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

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
