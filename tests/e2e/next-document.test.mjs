// What the shell sends for a workspace document stays with documents of the workspace's origin:
// after the workspace navigates to another origin, that origin's page sees none of its answers,
// events or channel data, however it lies in wait. And the message path reads a posted text
// whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { withScreenshotOnFailure, waitFor } from './lib/desktop.mjs';
import { callsFromLocalPage, harness, inPage as pageRun, useTestWorkspace } from './lib/page.mjs';
import { dropFiles } from './lib/drag.mjs';

const run = promisify(execFile);
let ws;
useTestWorkspace((w) => (ws = w));

const inPage = (t, body, options) => pageRun(ws, t, body, options);

// The page the workspace goes to. Before anything else it sets traps for whatever the shell
// might still send: every callback lookup answers with a function that keeps the data, a
// listener registry of its own answers for every event, and the console is read. Each catch is
// reported as 'caught' at once.
const lyingInWait = `<!doctype html><html><head><meta charset="utf-8">${harness}<script>
  const note = (what, value) => {
    let text;
    try { text = JSON.stringify(value); } catch (e) { text = String(value); }
    report('caught', [what, String(text)]);
  };
  const get = Map.prototype.get;
  Map.prototype.get = function (key) {
    note('callback lookup', key);
    return get.call(this, key) ?? ((data) => note('callback data', data));
  };
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
    value: new Proxy({}, { get: (_, event) => {
      note('event', String(event));
      return new Proxy({}, { get: () => ({ target: { kind: 'Any' }, handlerId: 1 }) });
    } }),
  });
  for (const level of ['warn', 'error']) console[level] = (...args) => note(level, args.map(String).join(' '));
  addEventListener('resize', () => report('resized', [innerWidth, innerHeight]));
  report('arrived', location.origin);
</script></head><body></body></html>`;

const elsewhere = 'https://evil.test/waiting';
const sameOrigin = 'https://velta.test/waiting';

function serveWaitingPages() {
  ws.server.route('/waiting', lyingInWait, { host: 'evil.test' });
  ws.server.route('/waiting', lyingInWait, { host: 'velta.test' });
}

// Sends calls by the message path: the page's policy blocks the scheme.
const messagePath = `<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">`;

for (const { name, head, destination } of [
  { name: 'message path, to another origin', head: messagePath, destination: elsewhere },
  { name: 'scheme, to another origin', head: '', destination: elsewhere },
  { name: 'message path, to the same origin', head: messagePath, destination: sameOrigin },
]) {
  test(`an answer still running when the workspace leaves (${name})`, async (t) => {
    await withScreenshotOnFailure(t, async () => {
      serveWaitingPages();
      const out = await inPage(t, `
        console.warn = () => {};
        await invoke('plugin:test|echo', {});
        invoke('plugin:test|echo_task', { delay_ms: 1500, secret: 'the answer' });
        setTimeout(() => { location.href = ${JSON.stringify(destination)}; }, 300);
        return 'leaving';`, { head });
      assert.equal(out.value, 'leaving', out.error);
      assert.equal(await ws.server.result('arrived'), new URL(destination).origin);
      if (destination === elsewhere) {
        await ws.server.expectNoResult('caught', { withinMs: 4000 });
      } else {
        // A later document of the workspace's own origin still gets it, as a reload does.
        const caught = await waitFor('the answer', async () =>
          ws.server.resultsFor('caught').find(([what]) => what === 'callback data'));
        assert.match(caught[1], /the answer/);
      }
    });
  });
}

for (const destination of [elsewhere, sameOrigin]) {
  test(`window events the workspace listened for, after it went to ${destination}`, async (t) => {
    const file = path.join(os.tmpdir(), 'velta private file.txt');
    writeFileSync(file, 'private');
    await withScreenshotOnFailure(t, async () => {
      serveWaitingPages();
      const out = await inPage(t, `
        const internals = window.__SKIFF_INTERNALS__;
        for (const [event, target] of [['skiff://resize', { kind: 'Window', label: 'main' }],
                                       ['skiff://drag-drop', { kind: 'Any' }]]) {
          const handler = internals.transformCallback(() => {});
          await invoke('plugin:event|listen', { event, target, handler });
        }
        setTimeout(() => { location.href = ${JSON.stringify(destination)}; }, 100);
        return 'listening';`);
      assert.equal(out.value, 'listening', out.error);
      assert.equal(await ws.server.result('arrived'), new URL(destination).origin);
      await run('xdotool', ['windowsize', out.id, '1000', '700']);
      await waitFor('the page to see its new size', async () =>
        ws.server.resultsFor('resized').find(([w, h]) => w === 1000 && h === 700));
      if (destination === elsewhere) {
        await dropFiles([file], out.id, { x: 300, y: 300 });
        await ws.server.expectNoResult('caught', { withinMs: 2000 });
      } else {
        const caught = await waitFor('the resize event', async () =>
          ws.server.resultsFor('caught').find(([what, value]) => what === 'event' && value.includes('skiff://resize')));
        assert.ok(caught);
      }
    });
  });
}

test('channel data parked for the workspace is not handed to another origin', async (t) => {
  // A frame of another origin inside the workspace, holding the invoke key, asks for every
  // data id, and so does the page the workspace then goes to.
  ws.server.route('/frame-fetch', `<!doctype html>${harness}<script>
    (async () => {
      const key = decodeURIComponent(location.hash.slice(1));
      const results = [];
      for (let id = 0; id < 64; id++) {
        const response = await fetch('ipc://localhost/plugin%3A__SKIFF_CHANNEL__%7Cfetch', {
          method: 'POST', body: 'null',
          headers: { 'Content-Type': 'application/json', 'Skiff-Invoke-Key': key,
                     'Skiff-Callback': '1', 'Skiff-Error': '2', 'Skiff-Channel-Id': String(id) },
        });
        results.push([response.headers.get('Skiff-Response'), (await response.text()).slice(0, 40)]);
      }
      report('frame-fetched', results);
      parent.postMessage('done', '*');
    })();
  </script>`, { host: 'evil.test' });
  ws.server.route('/fetch-all', `<!doctype html>${harness}<script>
    (async () => {
      const results = [];
      for (let id = 0; id < 64; id++) {
        try {
          const value = await window.__SKIFF_INTERNALS__.invoke('plugin:__SKIFF_CHANNEL__|fetch', null,
            { headers: { 'Skiff-Channel-Id': String(id) } });
          results.push(['ok', JSON.stringify(value).slice(0, 40)]);
        } catch (error) {
          results.push(['error', String(error)]);
        }
      }
      report('page-fetched', results);
    })();
  </script>`, { host: 'evil.test' });
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const internals = window.__SKIFF_INTERNALS__;
      // The workspace holds back its own fetches of the parked messages, and learns the key
      // the way any page of it could.
      const realFetch = window.fetch;
      let key;
      let holding = true;
      const held = [];
      window.fetch = (url, init) => {
        const headers = new Headers(init && init.headers);
        key = headers.get('Skiff-Invoke-Key') || key;
        if (holding && String(url).includes('__SKIFF_CHANNEL__')) {
          held.push(headers.get('Skiff-Channel-Id'));
          return new Promise(() => {});
        }
        return realFetch(url, init);
      };
      let ended;
      const end = new Promise((resolve) => (ended = resolve));
      const channel = internals.transformCallback((m) => { if (m.end) ended(m.index); });
      const count = await invoke('plugin:test|stream', { channel: '__CHANNEL__:' + channel, count: 3, size: 9000 });
      await end;
      for (let i = 0; i < 100 && held.length < 3; i++) await new Promise((r) => setTimeout(r, 50));

      const frameDone = new Promise((resolve) => addEventListener('message', (e) => e.data === 'done' && resolve()));
      const frame = document.createElement('iframe');
      frame.src = 'https://evil.test/frame-fetch#' + encodeURIComponent(key);
      document.body.appendChild(frame);
      await frameDone;

      // The workspace itself still finds the first message, and leaves the others.
      holding = false;
      const first = await invoke('plugin:__SKIFF_CHANNEL__|fetch', null, { headers: { 'Skiff-Channel-Id': held[0] } });
      setTimeout(() => { location.href = 'https://evil.test/fetch-all'; }, 100);
      return { count, held: held.length, first: first.length };`);
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value, { count: 3, held: 3, first: 8998 });
    const notFound = ['error', '"data not found"'];
    assert.deepEqual(await ws.server.result('frame-fetched'), Array(64).fill(notFound));
    assert.deepEqual(await ws.server.result('page-fetched'), Array(64).fill(['error', 'data not found']));
  });
});

test('the message path reads the whole posted text, or none of it', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const out = await inPage(t, `
      const internals = window.__SKIFF_INTERNALS__;
      const realFetch = window.fetch;
      let key;
      window.fetch = (url, init) => { key = new Headers(init.headers).get('Skiff-Invoke-Key'); return realFetch(url, init); };
      await invoke('plugin:test|echo', {});
      window.fetch = realFetch;
      const errors = [];
      console.error = (...args) => errors.push(args.map(String).join(' '));
      const outcomes = {};
      for (const [name, suffix] of [['whole', ''], ['NUL and garbage', '\\u0000garbage'],
                                    ['lone high surrogate', '\\ud800'], ['lone low surrogate and text', '\\udc00 and more']]) {
        const answers = [];
        const callback = internals.transformCallback((data) => answers.push(['ok', data]));
        const error = internals.transformCallback((data) => answers.push(['error', data]));
        const before = errors.length;
        window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback, error,
          payload: { name }, options: {}, __SKIFF_INVOKE_KEY__: key }) + suffix);
        await new Promise((r) => setTimeout(r, 700));
        outcomes[name] = { answers, errors: errors.slice(before).length };
      }
      return outcomes;`);
    assert.equal(out.error, undefined, out.error);
    assert.deepEqual(out.value, {
      'whole': { answers: [['ok', { name: 'whole' }]], errors: 0 },
      'NUL and garbage': { answers: [], errors: 1 },
      'lone high surrogate': { answers: [], errors: 1 },
      'lone low surrogate and text': { answers: [], errors: 1 },
    });
  });
});

test('the local page, whose origin is skiff://localhost, gets its own events and channel messages', async (t) => {
  await withScreenshotOnFailure(t, async () => {
    const calls = [
      ['plugin:event|listen', { event: 'local-ping', target: { kind: 'Any' }, handler: '$callback' }],
      ['plugin:event|emit', { event: 'local-ping', payload: 'pong' }],
      ['plugin:test|stream', { channel: '$channel', count: 2, size: 9000 }],
    ];
    const local = await callsFromLocalPage(ws, t, calls);
    assert.equal(local.origin, 'skiff://localhost');
    const [listen, emit, stream] = local.results;
    assert.equal(typeof listen.value, 'number', JSON.stringify(listen));
    assert.deepEqual(listen.delivered, [{ event: 'local-ping', payload: 'pong', id: listen.value }]);
    assert.deepEqual(emit, { cmd: 'plugin:event|emit', value: null });
    assert.equal(stream.value, 2, JSON.stringify(stream));
    const byIndex = [...stream.delivered].sort((a, b) => a.index - b.index)
      .map((m) => (m.end ? 'end' : m.message.length));
    assert.deepEqual(byIndex, [8998, 8998, 'end']);
  });
});
