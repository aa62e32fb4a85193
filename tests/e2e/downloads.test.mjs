// Downloads on the real engine: what the workspace's own pages download lands in the Downloads
// folder of a private HOME, under a safe name that replaces nothing, and is announced through a
// stand-in notification service on a private session bus with "Open" and "Show in Folder";
// a transfer cut half-way leaves nothing; what any other origin starts is not saved.
//
// The page takes its steps from the test: it asks /next for one command at a time (a download
// link to click, an address to go to), runs it and reports it ran.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findWindows, repoRoot, sleep, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, useTestWorkspace } from './lib/page.mjs';
import { fileManager, privateBus } from './lib/session.mjs';
import { fakeOpener } from './lib/fake-opener.mjs';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

let ws;
useTestWorkspace((w) => (ws = w));

// The stand-in notification service on the bus at `address`: resolves { notifies(), send(line) }.
async function notificationService(t, address) {
  const child = spawn('/usr/bin/python3',
    [path.join(repoRoot, 'tests', 'e2e', 'tools', 'notifications', 'notifications.py')],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  const lines = [];
  await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => (line === 'ready' ? resolve() : lines.push(line)));
    child.once('exit', (code) => reject(new Error(`the notification service exited (${code})`)));
  });
  return {
    notifies: () => lines.map((l) => JSON.parse(l)).filter((c) => c.method === 'Notify'),
    send: (line) => child.stdin.write(`${line}\n`),
  };
}

// Commands for the page, handed out by /next one at a time as the page asks. A request that is
// dropped before its answer (the engine stops the page's loads when a navigation turns into a
// download) takes nothing with it.
function commandQueue() {
  const queued = [];
  const waiting = [];
  let serial = 0;
  return {
    push(command) {
      const item = { id: ++serial, ...command };
      const wake = waiting.shift();
      if (wake) wake(item);
      else queued.push(item);
      return item.id;
    },
    next(res) {
      if (queued.length) return Promise.resolve(queued.shift());
      return new Promise((resolve) => {
        waiting.push(resolve);
        res.on('close', () => {
          const i = waiting.indexOf(resolve);
          if (i >= 0) waiting.splice(i, 1);
        });
      });
    },
  };
}

// The workspace page: reports that it loaded (once per load), then runs commands from /next.
const controlledPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head><body><script>
  report('loaded', location.href);
  const run = (c) => {
    if (c.kind === 'link') {
      const a = document.createElement('a');
      a.href = c.href;
      a.download = c.name ?? '';
      document.body.appendChild(a);
      a.click();
    } else if (c.kind === 'go') {
      location.href = c.href;
    } else if (c.kind === 'frame') {
      const f = document.createElement('iframe');
      f.src = c.href;
      document.body.appendChild(f);
    }
  };
  (async () => {
    for (;;) {
      let c;
      try {
        c = await (await fetch('/next', { cache: 'no-store' })).json();
      } catch {
        await new Promise((r) => setTimeout(r, 200));
        continue;
      }
      run(c);
      report('ran', c.id);
    }
  })();
</script></body></html>`;

// Starts the shell with a private HOME whose user directories put Downloads at HOME/Downloads,
// a private session bus with the stand-in notification service and file manager, and a fake
// opener; the page at /app/ is the controlled page.
async function startShell(t) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velta-home-'));
  mkdirSync(path.join(home, '.config'));
  writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const bus = await privateBus(t);
  const notices = await notificationService(t, bus.address);
  const manager = await fileManager(t, bus.address);
  const opener = fakeOpener();
  const queue = commandQueue();
  ws.server.clear();
  ws.server.route('/app/', controlledPage);
  ws.server.route('/next', async (req, res) => ({
    status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify(await queue.next(res)),
  }));
  const { child } = ws.launch({
    env: {
      HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
      DBUS_SESSION_BUS_ADDRESS: bus.address, ...opener.env,
    },
  });
  t.after(() => child.kill('SIGKILL'));
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  await ws.server.result('loaded');
  const downloads = path.join(home, 'Downloads');
  return {
    id, home, downloads, notices, manager, opener,
    // Runs one command in the page and resolves once the page says it ran it.
    async step(command) {
      const stepId = queue.push(command);
      await waitFor(`the page ran step ${stepId}`, async () => ws.server.resultsFor('ran').includes(stepId));
    },
    // Every file in the Downloads folder (hidden ones included) with its bytes.
    saved() {
      if (!existsSync(downloads)) return {};
      return Object.fromEntries(readdirSync(downloads).sort().map((n) => [n, readFileSync(path.join(downloads, n))]));
    },
  };
}

const file = (bytes, headers = {}) => ({
  status: 200, headers: { 'content-type': 'application/octet-stream', ...headers }, body: bytes,
});
const attachment = (name) => ({ 'content-disposition': `attachment; filename="${name}"` });
const savedNotice = (summary) => ({ summary, body: 'Download complete', actions: ['open', 'Open', 'show', 'Show in Folder'] });
const brief = (n) => ({ summary: n.summary, body: n.body, actions: n.actions });

test('a download link and an attachment each save one file, announced with Open and Show in Folder', async (t) => {
  const shell = await startShell(t);
  const first = randomBytes(150000);
  const second = randomBytes(70000);
  const third = randomBytes(1000);
  ws.server.route('/files/first.bin', file(first));
  ws.server.route('/files/export', file(second, { 'content-type': 'text/csv', ...attachment('data.csv') }));
  ws.server.route('/files/third.bin', file(third));
  await withScreenshotOnFailure(t, async () => {
    const expected = [];
    const saves = async (command, summary) => {
      await shell.step(command);
      expected.push(savedNotice(summary));
      await waitFor(`the notification of ${summary}`, async () => shell.notices.notifies().length === expected.length);
    };
    await saves({ kind: 'link', href: '/files/first.bin', name: 'report.pdf' }, 'report.pdf');
    await saves({ kind: 'go', href: '/files/export' }, 'data.csv');
    await saves({ kind: 'link', href: '/files/third.bin', name: 'report.pdf' }, 'report (1).pdf');
    await sleep(500);

    assert.deepEqual(shell.saved(), { 'data.csv': second, 'report (1).pdf': third, 'report.pdf': first });
    assert.deepEqual(shell.notices.notifies().map(brief), expected);
    // The page stayed where it was: one load, in the one window.
    assert.deepEqual(ws.server.resultsFor('loaded'), ['https://velta.test/app/']);
    assert.deepEqual(await findWindows('VELTA'), [shell.id]);

    const [firstNotice, secondNotice] = shell.notices.notifies();
    shell.notices.send(`action ${firstNotice.id} show`);
    await waitFor('the ShowItems call', async () => shell.manager.calls.length > 0);
    shell.notices.send(`action ${secondNotice.id} open`);
    await waitFor('the opener', async () => shell.opener.calls().length > 0);
    await sleep(500);
    assert.deepEqual(shell.manager.calls, [{
      method: 'ShowItems', uris: [`file://${shell.downloads}/report.pdf`], startupId: '',
    }]);
    assert.deepEqual(shell.opener.calls(), [[path.join(shell.downloads, 'data.csv')]]);
  });
});

test('the names the server and the link give are made safe', async (t) => {
  const shell = await startShell(t);
  const long = `${'n'.repeat(300)}.txt`;
  const names = [
    // [how the name is given, the name, the name saved]
    ['attachment', '../../x', 'x'],
    ['attachment', '.bashrc', 'bashrc'],
    ['attachment', '-rf', 'rf'],
    ['attachment', long, `${'n'.repeat(156)}.txt`],
    ['link', '../../y', 'y'],
    ['link', '.profile', 'profile'],
  ];
  const bodies = {};
  await withScreenshotOnFailure(t, async () => {
    for (const [i, [how, name, savedAs]] of names.entries()) {
      const bytes = randomBytes(100 + i);
      bodies[savedAs] = bytes;
      const route = `/files/${i}`;
      ws.server.route(route, file(bytes, how === 'attachment' ? attachment(name) : {}));
      await shell.step(how === 'attachment' ? { kind: 'go', href: route } : { kind: 'link', href: route, name });
      await waitFor(`the notification of ${name}`, async () => shell.notices.notifies().length === i + 1);
    }
    await sleep(500);
    assert.deepEqual(shell.notices.notifies().map((n) => n.summary), names.map(([, , s]) => s));
    assert.deepEqual(shell.saved(), Object.fromEntries(Object.entries(bodies).sort(([a], [b]) => (a < b ? -1 : 1))));
    // Nothing was written where the names point.
    for (const dir of [shell.home, path.dirname(shell.home)]) {
      for (const name of ['x', 'y', '.bashrc', '.profile', '-rf']) {
        assert.equal(existsSync(path.join(dir, name)), false, path.join(dir, name));
      }
    }
  });
});

test('a connection cut half-way leaves no file and is announced as failed', async (t) => {
  const shell = await startShell(t);
  ws.server.route('/files/cut', (req, res) => {
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': '400000', ...attachment('cut.bin') });
    res.write(randomBytes(200000));
    setTimeout(() => res.socket.destroy(), 500);
    // Never settles: the server must not end the answer itself.
    return new Promise(() => {});
  });
  await withScreenshotOnFailure(t, async () => {
    await shell.step({ kind: 'go', href: '/files/cut' });
    await waitFor('the failure notification', async () => shell.notices.notifies().length === 1);
    await sleep(1000);
    const [notice] = shell.notices.notifies();
    assert.equal(notice.summary, 'cut.bin');
    assert.match(notice.body, /^Download failed: \S/);
    assert.deepEqual(notice.actions, []);
    assert.deepEqual(shell.notices.notifies().length, 1);
    assert.deepEqual(shell.saved(), {});
  });
});

test('downloads another origin starts save nothing, in a frame or after navigating there', async (t) => {
  const shell = await startShell(t);
  const bytes = randomBytes(5000);
  for (const host of ['velta.test', 'evil.test']) {
    ws.server.route('/files/plain.bin', file(bytes), { host });
    ws.server.route('/files/attached', file(bytes, attachment('attached.bin')), { host });
  }
  // Another origin's page, in a frame or in the window: a download link to its own file, one
  // to the workspace's, and a visit to an attachment (its own, then the workspace's).
  ws.server.route('/other', `<!doctype html><html><head>${harness}</head><body><script>
    const link = (href) => { const a = document.createElement('a'); a.href = href; a.download = 'x.bin'; document.body.appendChild(a); a.click(); };
    const frame = (href) => { const f = document.createElement('iframe'); f.src = href; document.body.appendChild(f); };
    frame('/files/attached');
    frame('https://velta.test/files/attached');
    link('/files/plain.bin');
    // Last: a cross-origin download link is followed as a navigation of this document.
    setTimeout(() => link('https://velta.test/files/plain.bin'), 1000);
    setTimeout(() => {
      report('other-done', window === top ? 'top' : 'frame');
      if (window === top) location.href = 'https://velta.test/files/attached';
    }, 2500);
  </script></body></html>`, { host: 'evil.test' });
  await withScreenshotOnFailure(t, async () => {
    await shell.step({ kind: 'frame', href: 'https://evil.test/other' });
    assert.equal(await ws.server.result('other-done'), 'frame');
    await shell.step({ kind: 'go', href: 'https://evil.test/other' });
    await waitFor('the other page in the window', async () => ws.server.resultsFor('other-done').includes('top'));
    await sleep(3000);
    assert.ok(ws.server.requestsFor({ path: '/files/attached' }).length >= 2, 'the attachments were asked for');
    assert.deepEqual(shell.saved(), {});
    assert.deepEqual(shell.notices.notifies(), []);
  });
});
