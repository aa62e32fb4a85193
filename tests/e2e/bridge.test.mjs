// The bridge on the real engine: invoke over the scheme and over the message path, payload
// forms, frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withScreenshotOnFailure } from './lib/desktop.mjs';
import { harness, inPage as pageRun, useTestWorkspace } from './lib/page.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

test('invoke resolves and rejects over the scheme, and a call without payload sends {}', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const warnings = [];
      const warn = console.warn; console.warn = (...a) => { warnings.push(a.join(' ')); warn(...a); };
      const echoed = await invoke('plugin:test|echo', { answer: 42, text: 'héllo' });
      const empty = await invoke('plugin:test|echo');
      let refused;
      try { await invoke('plugin:test|stream', {}); } catch (e) { refused = e; }
      return { echoed, empty, refused, warnings };`);
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value.echoed, { answer: 42, text: 'héllo' });
    assert.deepEqual(out.value.empty, {});
    assert.match(out.value.refused, /^invalid args `channel` for command `stream`: /);
    // Nothing fell back to the message path.
    assert.deepEqual(out.value.warnings, []);
  });
});

test('binary payloads travel as raw bytes; Maps and objects with the IPC key serialise', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const bytes = new Uint8Array([0, 1, 2, 250, 255]);
      const fromTyped = await invoke('plugin:test|echo', bytes);
      const fromBuffer = await invoke('plugin:test|echo', bytes.buffer);
      const map = await invoke('plugin:test|echo', { m: new Map([['a', 1], ['b', [2]]]) });
      const custom = await invoke('plugin:test|echo', { c: { [ '__SKIFF_TO_IPC_KEY__' ]() { return 'as-key'; } } });
      const view = (x) => Array.from(new Uint8Array(x));
      return { typed: view(fromTyped), buffer: view(fromBuffer), typedKind: Object.prototype.toString.call(fromTyped), map, custom };`);
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value.typed, [0, 1, 2, 250, 255]);
    assert.deepEqual(out.value.buffer, [0, 1, 2, 250, 255]);
    assert.equal(out.value.typedKind, '[object ArrayBuffer]');
    assert.deepEqual(out.value.map, { m: { a: 1, b: [2] } });
    assert.deepEqual(out.value.custom, { c: 'as-key' });
  });
});

test('a page whose scheme requests are blocked falls back to the message path', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const warnings = [];
      const warn = console.warn; console.warn = (...a) => { warnings.push(a.map(String).join(' ')); };
      const first = await invoke('plugin:test|echo', { n: 1 });
      const second = await invoke('plugin:test|echo', { n: 2 });
      let refused;
      try { await invoke('plugin:test|stream', {}); } catch (e) { refused = e; }
      return { first, second, refused, warnings };`,
    // The page's own policy forbids requests to anything but its origin.
    { head: `<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">` });
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value.first, { n: 1 });
    assert.deepEqual(out.value.second, { n: 2 });
    assert.match(out.value.refused, /^invalid args `channel`/);
    assert.equal(out.value.warnings.filter((w) =>
      w.startsWith('IPC custom protocol failed, Skiff will now use the postMessage interface instead')).length, 1);
  });
});

test('frames find no bridge, and a cross-origin frame reaches no message handler', async (t) => {
  ws.server.route('/frame', `${harness}<script>
    report('same-origin-frame', { internals: typeof window.__SKIFF_INTERNALS__, webkit: typeof window.webkit });
  </script>`);
  ws.server.route('/frame', `${harness}<script>
    let posted = 'no handler';
    try { window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback: 1, error: 2, payload: {}, __SKIFF_INVOKE_KEY__: 'x' })); posted = 'posted'; } catch (e) {}
    report('cross-origin-frame', { internals: typeof window.__SKIFF_INTERNALS__, webkit: typeof window.webkit, posted });
  </script>`, { host: 'evil.test' });
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      for (const src of ['https://velta.test/frame', 'https://evil.test/frame']) {
        const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f);
      }
      return typeof window.__SKIFF_INTERNALS__;`);
    assert.equal(out.value, 'object');
    assert.deepEqual(await ws.server.result('same-origin-frame'), { internals: 'undefined', webkit: 'undefined' });
    assert.deepEqual(await ws.server.result('cross-origin-frame'), { internals: 'undefined', webkit: 'undefined', posted: 'no handler' });
  });
});

test('a channel streams messages inline and by fetch, then ends', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const internals = window.__SKIFF_INTERNALS__;
      const stream = async (count, size, raw) => {
        const messages = [];
        let ended;
        const end = new Promise((resolve) => (ended = resolve));
        const id = internals.transformCallback((m) => {
          if (m.end) ended(m.index);
          else messages[m.index] = raw ? new Uint8Array(m.message).length : JSON.stringify(m.message).length;
        }, false);
        const answer = await invoke('plugin:test|stream', { channel: '__CHANNEL__:' + id, count, size, raw });
        const endIndex = await end;
        // Fetched messages may arrive after the end message; wait for all of them.
        for (let i = 0; i < 100 && messages.filter((x) => x !== undefined).length < count; i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        return { answer, endIndex, messages };
      };
      return {
        jsonSmall: await stream(2, 8191, false),
        jsonLarge: await stream(2, 8192, false),
        rawSmall: await stream(2, 1023, true),
        rawLarge: await stream(2, 1024, true),
      };`);
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value.jsonSmall, { answer: 2, endIndex: 2, messages: [8191, 8191] });
    assert.deepEqual(out.value.jsonLarge, { answer: 2, endIndex: 2, messages: [8192, 8192] });
    assert.deepEqual(out.value.rawSmall, { answer: 2, endIndex: 2, messages: [1023, 1023] });
    assert.deepEqual(out.value.rawLarge, { answer: 2, endIndex: 2, messages: [1024, 1024] });
  });
});

test('after a reload, an answer to the old document warns that its callback id is unknown', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    // The page's policy sends calls by the message path, whose answers are scripts run in
    // whatever document the web view shows when the answer comes.
    const out = await inPage(t, `
      if (!sessionStorage.getItem('reloaded')) {
        sessionStorage.setItem('reloaded', '1');
        console.warn = () => {};
        await invoke('plugin:test|echo', {});
        invoke('plugin:test|echo_task', { delay_ms: 1500 });
        await new Promise((r) => setTimeout(r, 200));
        location.reload();
        await new Promise(() => {});
      }
      const warnings = [];
      console.warn = (...a) => { warnings.push(a.map(String).join(' ')); };
      for (let i = 0; i < 100 && !warnings.length; i++) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 500));
      return { warnings };`,
    { head: `<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">` });
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.value.warnings.length, 1, JSON.stringify(out.value.warnings));
    assert.match(out.value.warnings[0], /^\[SKIFF\] Couldn't find callback id \d+\. This can happen when the page is reloaded while the shell is still running an asynchronous operation\.$/);
  });
});
