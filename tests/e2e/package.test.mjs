// The .deb of the test build, unpacked as apt would install it: its program starts from the
// installed path, answers "deb" when the workspace asks how it was packaged, and its window has
// the class its desktop entry names, so the desktop can match the two.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { findWindows, launchBinary, repoRoot, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, useTestWorkspace } from './lib/page.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

test('the packaged program answers bundle_type "deb" and its window class is the desktop entry\'s', async (t) => {
  const out = mkdtempSync(path.join(os.tmpdir(), 'velta-deb-'));
  t.after(() => rmSync(out, { recursive: true, force: true }));
  await run('cpack', ['-G', 'DEB', '-B', out], { cwd: path.join(repoRoot, 'build', 'e2e') });
  const [deb] = readdirSync(out).filter((f) => f.endsWith('.deb'));
  const tree = path.join(out, 'root');
  await run('dpkg-deb', ['-x', path.join(out, deb), tree]);
  const identifier = (await run('dpkg-deb', ['-c', path.join(out, deb)])).stdout
    .match(/usr\/share\/applications\/(.+)\.desktop$/m)[1];
  const entry = readFileSync(path.join(tree, 'usr/share/applications', `${identifier}.desktop`), 'utf8');
  const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];

  ws.server.clear();
  ws.server.route('/app/', `<!doctype html>${harness}<script>
    window.__SKIFF_INTERNALS__.invoke('plugin:app|bundle_type', {}).then(
      (value) => report('bundle-type', { value }), (error) => report('bundle-type', { error: String(error) }));
  </script>`);
  const { child } = launchBinary(path.join(tree, 'usr/bin/velta-desktop'),
    { env: { HOME: mkdtempSync(path.join(os.tmpdir(), 'velta-home-')) } });
  t.after(() => child.kill('SIGKILL'));
  await withScreenshotOnFailure(t, async () => {
    assert.deepEqual(await ws.server.result('bundle-type', { timeoutMs: 20000 }), { value: 'deb' });
    const [id] = await waitFor('the VELTA window', async () => {
      const ids = await findWindows('VELTA');
      return ids.length ? ids : null;
    });
    const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS']);
    const [instance] = [...stdout.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    assert.equal(instance, wmClass);
  });
});
