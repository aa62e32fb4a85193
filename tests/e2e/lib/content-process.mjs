// The web content process ending under the workspace, as the tests of both desktops check it:
// one end reloads the page at once; three within a minute put the shell's own page in its
// place, whose Reload brings the workspace back; three before any document end the shell.
import assert from 'node:assert/strict';
import { waitFor } from './desktop.mjs';
import { harness } from './page.mjs';
import { readPage } from './accessibility.mjs';
import { contentProcesses } from './processes.mjs';

// A workspace page that reports each load.
export const loadReportingPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body><script>report('loaded', performance.now())</script></body></html>`;

// Kills the shell's content process; resolves once one was found and killed.
export async function killContentProcess(shellPid) {
  const pids = await waitFor('the content process', async () => {
    const found = contentProcesses(shellPid);
    return found.length ? found : null;
  });
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
  }
}

// With the shell `child` showing loadReportingPage from `ws` (its first load reported), kills
// its content process three times: the first two reload the page, the third shows the stopped
// page (read through the accessibility bus `bus`), and `pressReturn()` on its Reload, which has
// the keyboard focus, brings the workspace back.
export async function endThreeTimesThenReload({ ws, child, bus, pressReturn }) {
  for (let i = 0; i < 2; i++) {
    await killContentProcess(child.pid);
    await ws.server.result('loaded', { timeoutMs: 20000 });
  }
  const loads = ws.server.resultsFor('loaded').length;
  await killContentProcess(child.pid);
  const stopped = await waitFor('the stopped page', async () => {
    const page = await readPage(bus);
    return page?.paragraphs.includes('The workspace page stopped') ? page : null;
  }, { timeoutMs: 20000 });
  assert.ok(stopped.paragraphs.includes(
    'Its content process ended three times within a minute, so VELTA stopped reloading it.'),
  JSON.stringify(stopped.paragraphs));
  assert.equal(ws.server.resultsFor('loaded').length, loads, 'no load after the third end');

  await pressReturn();
  await ws.server.result('loaded', { timeoutMs: 20000 });
  assert.equal(child.exitCode, null);
}

// The workspace's first answer never comes, so no document is ever shown, while the content
// process of the shell `child` (from ws.launch, `exited` its end) is killed three times: each
// end but the last loads the workspace again, and the third ends the shell with one line on
// standard error and status 101.
export async function endThreeTimesBeforeAnyDocument({ ws, child, exited }) {
  ws.server.clear();
  ws.server.route('/app/', () => new Promise(() => {}));
  for (let i = 1; i <= 3; i++) {
    await ws.server.waitForRequest(() => ws.server.requestsFor({ path: '/app/' }).length === i,
      { timeoutMs: 20000 });
    await killContentProcess(child.pid);
  }
  const result = await exited;
  assert.deepEqual([result.code, result.signal], [101, null], result.stderr);
  // The content processes write their own warnings there too (the Wayland lane's private bus has
  // no settings portal); the shell's own words are this one line.
  const own = result.stderr.split('\n').filter((line) => line && !line.startsWith('(WebKitWebProcess:'));
  assert.deepEqual(own, ['error while running VELTA: the web content process could not start ' +
    '(it ended 3 times before showing a page)'], result.stderr);
  assert.equal(ws.server.requestsFor({ path: '/app/' }).length, 3);
}
