// The page's right-click menu on the real build, read through the accessibility tree: the items
// that cannot work here (new windows, downloads) are gone, and a web, mail or telephone link
// offers "Open Link in Browser", which hands the link to the launcher as a new-window link does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, startWindowManager, stopWindowManager, waitFor,
  withScreenshotOnFailure } from './lib/desktop.mjs';
import { click, pressKeys } from './lib/input.mjs';
import { harness, launch } from './lib/page.mjs';
import { privateAccessibilityBus, readAccessible } from './lib/accessibility.mjs';
import { fakeOpener } from './lib/fake-opener.mjs';
import { startTestWorkspace } from './lib/workspace.mjs';

let ws;
before(async () => {
  await startWindowManager();
  ws = await startTestWorkspace();
});
after(async () => {
  await ws?.close();
  await stopWindowManager();
});

// Links in a column, 100 pixels apart from y = 40, then an image and plain text; the page reports
// every navigation it starts.
const links = {
  web: 'https://example.test/docs/a%20b?q=1#part',
  mail: 'mailto:team@velta.test?subject=Hi',
  phone: 'tel:+15550100',
  ftp: 'ftp://velta.test/file',
  blank: 'https://velta.test/blank',
};
const linkY = (name) => 40 + 100 * Object.keys(links).indexOf(name);

function linksPage() {
  const anchor = ([name, href]) => `<a id="${name}" href="${href}" ${name === 'blank' ? 'target="_blank"' : ''}
    style="display:block;height:80px;margin:0 0 20px 0;background:#ddd">${name}</a>`;
  return `<!doctype html><html><head><meta charset="utf-8">${harness}</head><body style="margin:0">
    ${Object.entries(links).map(anchor).join('\n')}
    <img id="image" src="/picture.svg" style="display:block;width:200px;height:80px">
    <p style="margin-top:100px">plain text</p>
    <script>
      addEventListener('beforeunload', () => report('leaving', location.href));
      report('ready', location.href);
    </script></body></html>`;
}

// The menu the right click at (x, y) opens, as [name or '---' for a separator]; `choose` then
// activates the item of that name. The menu is closed again when nothing was chosen.
async function contextMenu(id, env, { x = 100, y, choose } = {}) {
  await click(id, { x, y, button: 3 });
  const read = await waitFor('the context menu in the accessibility tree', () =>
    readAccessible(env, 'accessibility/read-popup-menu.py', choose ? ['--choose', choose] : []));
  if (!choose) await pressKeys(id, 'Escape');
  return read.items.map((i) => (i.role === 'separator' ? '---' : i.name));
}

test('a link\'s menu offers the browser instead of a new window or a download', async (t) => {
  const bus = await privateAccessibilityBus(t);
  const opener = fakeOpener();
  ws.server.clear();
  ws.server.route('/app/', linksPage());
  ws.server.route('/picture.svg', { headers: { 'content-type': 'image/svg+xml' },
    body: '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="80"><rect width="200" height="80" fill="#48c"/></svg>' });
  const { id } = await launch(ws, t, { ...bus, ...opener.env });
  await withScreenshotOnFailure(t, async () => {
    assert.equal(await ws.server.result('ready'), 'https://velta.test/app/');
    for (const name of ['web', 'mail', 'phone', 'blank']) {
      const items = await contextMenu(id, bus, { y: linkY(name) });
      assert.deepEqual(items, ['Open Link', 'Open Link in Browser', 'Copy Link Location'], name);
    }
    const ftp = await contextMenu(id, bus, { y: linkY('ftp') });
    assert.deepEqual(ftp, ['Open Link', 'Copy Link Location']);
    // An image loses opening in a new window and saving; the page's navigation items stay.
    assert.deepEqual(await contextMenu(id, bus, { y: 540 }), ['Copy Image', 'Copy Image Address']);
    assert.deepEqual(await contextMenu(id, bus, { y: 720 }), ['Back', 'Forward', 'Stop', 'Reload']);

    // Choosing it launches the link once; the page stays where it is.
    await contextMenu(id, bus, { y: linkY('web'), choose: 'Open Link in Browser' });
    await waitFor('the launch', async () => opener.calls().length === 1 || null);
    await contextMenu(id, bus, { y: linkY('mail'), choose: 'Open Link in Browser' });
    await waitFor('the second launch', async () => opener.calls().length === 2 || null);
    await sleep(500);
    assert.deepEqual(opener.calls(), [[links.web], [links.mail]]);
    assert.deepEqual(ws.server.resultsFor('leaving'), []);
  });
});

test('on a page of another origin the item is there but opens nothing', async (t) => {
  const bus = await privateAccessibilityBus(t);
  const opener = fakeOpener();
  ws.server.clear();
  ws.server.route('/app/', `<!doctype html><script>location.href = 'https://evil.test/links';</script>`);
  ws.server.route('/links', linksPage(), { host: 'evil.test' });
  const { id } = await launch(ws, t, { ...bus, ...opener.env });
  await withScreenshotOnFailure(t, async () => {
    assert.equal(await ws.server.result('ready'), 'https://evil.test/links');
    await contextMenu(id, bus, { y: linkY('web'), choose: 'Open Link in Browser' });
    // The same link clicked on the workspace would have been launched by now.
    await sleep(1500);
    assert.deepEqual(opener.calls(), []);
  });
});
