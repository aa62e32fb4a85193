// The opener on the real engine: links and files handed to the desktop. A fake `xdg-open` first
// on PATH records each argument vector it is started with; a fake file manager owns
// org.freedesktop.FileManager1 on a private session bus (dbus-run-session) and records each
// ShowItems call. No window manager runs here: Openbox takes Alt+click for itself, and the
// clicks below must reach the page with exactly the modifiers they were made with.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findWindows, sleep, waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { fileManager, privateBus } from './lib/session.mjs';
import { xdotool, moveMouse } from './lib/input.mjs';
import { harness, inPage } from './lib/page.mjs';
import { startTestWorkspace } from './lib/workspace.mjs';
import { fakeOpener } from './lib/fake-opener.mjs';


let ws;
before(async () => {
  ws = await startTestWorkspace();
});
after(async () => {
  await ws?.close();
});

const refusal = (url, withProgram) => `Not allowed to open url ${url}${withProgram ? ` with ${withProgram}` : ''}`;

test('open_url hands the link to xdg-open as one unchanged argument; refused links launch nothing', async (t) => {
  const opener = fakeOpener();
  const link = 'https://velta.test/docs/a%20b/page?q=1&r=caf%C3%A9#part-2';
  const refused = ['HTTPS://velta.test/docs', 'file:///etc/passwd', 'javascript:alert(1)',
    'https://velta.test/\u0001', 'https://velta.test/\u0085', '-https://velta.test/'];
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(ws, t, `
      const r = { refused: {} };
      r.opened = await invoke('plugin:opener|open_url', { url: ${JSON.stringify(link)} });
      for (const url of ${JSON.stringify(refused)}) {
        try { await invoke('plugin:opener|open_url', { url }); r.refused[url] = 'opened'; }
        catch (e) { r.refused[url] = e; }
      }
      try { await invoke('plugin:opener|open_url', { url: 'https://velta.test/', with: 'firefox' }); }
      catch (e) { r.withProgram = e; }
      return r;`, { env: opener.env });
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.value.opened, null);
    for (const url of refused) assert.equal(out.value.refused[url], refusal(url), url);
    assert.equal(out.value.withProgram, refusal('https://velta.test/', 'firefox'));
    assert.deepEqual(opener.calls(), [[link]]);
  });
});

test('a launcher that exits 3 gives the launcher-failed text', async (t) => {
  const opener = fakeOpener({ status: 3 });
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(ws, t, `
      return await invoke('plugin:opener|open_url', { url: 'mailto:team@velta.test?subject=Hi' });`,
    { env: opener.env });
    assert.equal(out.error, 'Launcher "xdg-open" "mailto:team@velta.test?subject=Hi" failed with exit status: 3');
    assert.deepEqual(opener.calls(), [['mailto:team@velta.test?subject=Hi']]);
  });
});

test('reveal_item_in_dir selects both files in one ShowItems call; a missing path asks nobody', async (t) => {
  const opener = fakeOpener();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'velta-reveal-'));
  writeFileSync(path.join(dir, 'a b.txt'), 'a');
  writeFileSync(path.join(dir, 'c.txt'), 'c');
  const bus = await privateBus(t);
  const manager = await fileManager(t, bus.address);
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(ws, t, `
      const r = {};
      r.shown = await invoke('plugin:opener|reveal_item_in_dir',
        { paths: ${JSON.stringify([path.join(dir, 'a b.txt'), path.join(dir, 'c.txt')])} });
      try { await invoke('plugin:opener|reveal_item_in_dir', { paths: ${JSON.stringify([path.join(dir, 'missing')])} }); }
      catch (e) { r.missing = e; }
      return r;`, { env: { ...opener.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.value.shown, null);
    assert.equal(out.value.missing, 'No such file or directory');
    await sleep(300);
    assert.deepEqual(manager.calls, [{
      method: 'ShowItems',
      uris: [`file://${dir}/a%20b.txt`, `file://${dir}/c.txt`],
      startupId: '',
    }]);
    assert.deepEqual(opener.calls(), []);
  });
});

test('without a file manager on the bus the folder of the first item is opened', async (t) => {
  const opener = fakeOpener();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'velta-reveal-'));
  mkdirSync(path.join(dir, 'sub'));
  writeFileSync(path.join(dir, 'sub', 'a.txt'), 'a');
  const bus = await privateBus(t);
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(ws, t, `
      return await invoke('plugin:opener|reveal_item_in_dir', { paths: ${JSON.stringify([path.join(dir, 'sub', 'a.txt'), dir])} });`,
    { env: { ...opener.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.value, null);
    assert.deepEqual(opener.calls(), [[path.join(dir, 'sub')]]);
  });
});

// Big links in a column, each reporting the clicks the page saw (after the shell's own
// listener, which was installed first).
function linksPage() {
  const link = (id, href, extra = '') =>
    `<a id="${id}" href="${href}" ${extra} style="display:block;height:80px;margin:0 0 20px 0;background:#ddd">${id}</a>`;
  return `<!doctype html><html><head><meta charset="utf-8">${harness}</head><body style="margin:0">
    ${link('blank', 'https://velta.test/blank?x=1#y', 'target="_blank"')}
    ${link('same', 'https://velta.test/app/same')}
    ${link('ftp', 'ftp://velta.test/file', 'target="_blank"')}
    ${link('prevented', 'https://velta.test/prevented', 'target="_blank"')}
    <script>
      document.getElementById('prevented').addEventListener('click', (e) => e.preventDefault());
      addEventListener('click', (e) => {
        const a = e.target.closest('a');
        report('click', { id: a && a.id, prevented: e.defaultPrevented, ctrl: e.ctrlKey,
          shift: e.shiftKey, alt: e.altKey, meta: e.metaKey, button: e.button });
      });
      // The engine here reports no metaKey for a real Super click, so the Meta case is a click
      // event the page makes; the shell's listener does not look at isTrusted.
      if (location.pathname === '/app/') {
        document.getElementById('blank').dispatchEvent(new MouseEvent('click',
          { bubbles: true, cancelable: true, composed: true, button: 0, metaKey: true }));
      }
      report('ready', location.href);
    </script></body></html>`;
}

const linkY = { blank: 40, same: 140, ftp: 240, prevented: 340 };

async function clickLink(id, link, modifier) {
  await moveMouse(id, { x: 100, y: linkY[link] });
  if (modifier) await xdotool('keydown', modifier);
  try {
    await xdotool('click', 1);
  } finally {
    if (modifier) await xdotool('keyup', modifier);
  }
}

test('real clicks: new-window and Ctrl/Shift clicks leave the window; the rest is the page\'s', async (t) => {
  const opener = fakeOpener();
  ws.server.clear();
  ws.server.route('/app/', linksPage());
  ws.server.route('/app/same', linksPage());
  const { child } = ws.launch({ env: { HOME: mkdtempSync(path.join(os.tmpdir(), 'velta-home-')), ...opener.env } });
  t.after(() => child.kill('SIGKILL'));
  const [id] = await waitFor('the VELTA window', async () => {
    const ids = await findWindows('VELTA');
    return ids.length ? ids : null;
  });
  await withScreenshotOnFailure(t, async () => {
    assert.deepEqual(await ws.server.result('click'),
      { id: 'blank', prevented: false, ctrl: false, shift: false, alt: false, meta: true, button: 0 });
    assert.equal(await ws.server.result('ready'), 'https://velta.test/app/');
    const clickAndSee = async (link, modifier) => {
      await clickLink(id, link, modifier);
      return ws.server.result('click');
    };

    // A primary click on a new-window link goes to the launcher; the page stays.
    let seen = await clickAndSee('blank');
    assert.deepEqual(seen, { id: 'blank', prevented: true, ctrl: false, shift: false, alt: false, meta: false, button: 0 });
    await waitFor('the launch', async () => opener.calls().length === 1 || null);
    assert.deepEqual(opener.calls(), [['https://velta.test/blank?x=1#y']]);

    // Ctrl and Shift make any web link leave the window.
    seen = await clickAndSee('same', 'ctrl');
    assert.equal(seen.ctrl, true);
    assert.equal(seen.prevented, true);
    seen = await clickAndSee('same', 'shift');
    assert.equal(seen.shift, true);
    assert.equal(seen.prevented, true);
    await waitFor('both launches', async () => opener.calls().length === 3 || null);

    // Alt (Meta above), an ftp link and a click the page prevented are left alone.
    seen = await clickAndSee('blank', 'alt');
    assert.equal(seen.alt, true);
    assert.equal(seen.prevented, false);
    seen = await clickAndSee('ftp');
    assert.equal(seen.prevented, false);
    seen = await clickAndSee('prevented');
    assert.equal(seen.prevented, true); // by the page alone
    await sleep(1000);
    assert.deepEqual(opener.calls(), [
      ['https://velta.test/blank?x=1#y'],
      ['https://velta.test/app/same'],
      ['https://velta.test/app/same'],
    ]);
    assert.equal(ws.server.requestsFor({ path: '/blank' }).length, 0);
    assert.equal(ws.server.requestsFor({ path: '/prevented' }).length, 0);
    assert.equal(ws.server.requestsFor({ path: '/app/same' }).length, 0, 'no navigation so far');

    // The same link without a target or modifier navigates in place.
    seen = await clickAndSee('same');
    assert.equal(seen.prevented, false);
    assert.equal(await ws.server.result('ready'), 'https://velta.test/app/same');
    await sleep(500);
    assert.equal(opener.calls().length, 3);
    assert.deepEqual(await findWindows('VELTA'), [id]);
  });
});
