// Command families and the grant check on the real engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withScreenshotOnFailure } from './lib/desktop.mjs';
import { callsFromLocalPage, harness, inPage as pageRun, useTestWorkspace } from './lib/page.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

test('the app family answers the identity; images live under resource ids until closed', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const r = {};
      for (const c of ['name', 'version', 'skiff_version', 'identifier', 'bundle_type', 'supports_multiple_windows']) {
        r[c] = await invoke('plugin:app|' + c);
      }
      try { await invoke('plugin:app|register_listener', {}); } catch (e) { r.registerListener = e; }
      const rid = await invoke('plugin:image|new', { rgba: [1, 2, 3, 255, 4, 5, 6, 255], width: 2, height: 1 });
      r.size = await invoke('plugin:image|size', { rid });
      r.close = await invoke('plugin:resources|close', { rid });
      try { await invoke('plugin:resources|close', { rid }); } catch (e) { r.secondClose = e; }
      r.rid = rid;
      return r;`);
    assert.equal(out.error, undefined, out.error);
    const r = out.value;
    assert.equal(r.name, 'VELTA');
    assert.equal(r.version, '0.1.0');
    assert.equal(r.skiff_version, '2.11.5');
    assert.equal(r.identifier, 'app.velta.desktop');
    assert.equal(r.bundle_type, null);
    assert.equal(r.supports_multiple_windows, true);
    assert.equal(r.registerListener, 'Command register_listener not found');
    assert.deepEqual(r.size, { width: 2, height: 1 });
    assert.equal(r.close, null);
    assert.equal(r.secondClose, `The resource id ${r.rid} is invalid.`);
  });
});

test('window.print is refused by the grant table', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `return await window.print();`);
    assert.equal(out.error, 'Command plugin:webview|print not allowed by ACL');
  });
});

test('a page reached by a link to another origin gets the refusal for every command', async (t) => {
  ws.server.route('/elsewhere', `${harness}<script>
    (async () => {
      const results = {};
      for (const cmd of ['plugin:app|version', 'plugin:event|emit', 'plugin:test|echo']) {
        try { results[cmd] = { value: await window.__SKIFF_INTERNALS__.invoke(cmd, { event: 'x' }) }; }
        catch (e) { results[cmd] = { error: e }; }
      }
      report('elsewhere', { origin: location.origin, results });
    })();
  </script>`, { host: 'evil.test' });
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const granted = await invoke('plugin:app|version');
      await report('granted', granted);
      const a = document.createElement('a');
      a.href = 'https://evil.test/elsewhere';
      document.body.appendChild(a);
      a.click();
      return 'navigating';`);
    assert.equal(out.value, 'navigating');
    assert.equal(await ws.server.result('granted'), '0.1.0');
    const elsewhere = await ws.server.result('elsewhere');
    assert.equal(elsewhere.origin, 'https://evil.test');
    for (const [cmd, result] of Object.entries(elsewhere.results)) {
      assert.deepEqual(result, { error: `Command ${cmd} not allowed by ACL` }, cmd);
    }
  });
});

test('the local page calls granted commands from its own origin', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const calls = ['plugin:app|version', 'plugin:test|echo', 'plugin:event|emit', 'greet',
      'plugin:tray|new', 'plugin:webview|print'];
    const local = await callsFromLocalPage(ws, t, calls.map((c) => [c]));
    assert.equal(local.origin, 'skiff://localhost');
    assert.equal(local.url, `skiff://localhost/__test/calls.html?${local.query}`);
    assert.deepEqual(local.results, [
      { cmd: 'plugin:app|version', value: '0.1.0' },
      { cmd: 'plugin:test|echo', value: {} },
      // Past the grant check: the command itself refuses the empty payload.
      { cmd: 'plugin:event|emit', error: 'invalid args `event` for command `emit`: command emit missing required key event' },
      // Application commands are the local page's alone; the program has none.
      { cmd: 'greet', error: 'Command greet not found' },
      { cmd: 'plugin:tray|new', error: 'plugin tray not found' },
      // Granted to no one, the local page included.
      { cmd: 'plugin:webview|print', error: 'Command plugin:webview|print not allowed by ACL' },
    ]);
  });
});
