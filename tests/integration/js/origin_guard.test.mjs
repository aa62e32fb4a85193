// The shell's scripts run in whatever document the web view shows when they arrive. Each one
// tests, when it runs, that the document has the origin of the one it is for: a page of another
// origin that sets traps for the bridge's data sees nothing, while a same-origin document (a
// reload) still runs them.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage, plain } from '../../bridge/js/page.mjs';
import { answerScript, channelScripts, emitScript, listenScript } from './shell_scripts.mjs';

// A page of `origin` that, once the bridge is in place, traps every way the shell's scripts
// could hand it data: callback lookups, a listener registry that answers for every event and
// id, promise reactions and the console. `trapped()` lists what the traps caught.
function trappingPage(origin) {
  const page = createPage({ origin });
  page.run(`
    window.trapped = [];
    const note = (what, value) => { try { trapped.push([what, JSON.stringify(value)]); } catch { trapped.push([what, String(value)]); } };
    const get = Map.prototype.get;
    Map.prototype.get = function (key) { note('callback lookup', key); return (data) => note('callback data', data); };
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
      value: new Proxy({}, { get: (_, event) => new Proxy({}, { get: (_, id) => { note('listener', [event, id]); return { handlerId: 1 }; } }) }),
    });
    const then = Promise.prototype.then;
    Promise.prototype.then = function (...args) { note('then', null); return then.apply(this, args); };
  `);
  return { page, trapped: () => plain(page.run('trapped')) };
}

// Everything the shell sends for a workspace document in the course of a session: a listen, an
// emission, answers of both kinds (one large enough for the JSON.parse form), and a channel
// with an inline message, a fetched one and its end.
function workspaceScripts(ids) {
  return [
    listenScript('skiff://drag-drop', { kind: 'Any' }, ids.handler, 40),
    emitScript('skiff://drag-drop', { paths: ['/home/user/secret.pdf'] }, [40]),
    answerScript(ids.callback, ids.error, { token: 'secret' }),
    answerScript(ids.callback, ids.error, { big: 'x'.repeat(20000) }),
    answerScript(ids.callback, ids.error, 'refused', { ok: false }),
    ...channelScripts(ids.channel, ['secret', 'y'.repeat(9000)]),
  ];
}

describe('scripts for a workspace document', () => {
  test('run in a document of the workspace origin', async () => {
    const page = createPage();
    page.run('window.got = [];');
    const ids = {};
    for (const name of ['handler', 'callback', 'error', 'channel']) {
      ids[name] = page.run(`__SKIFF_INTERNALS__.transformCallback((d) => got.push([${JSON.stringify(name)}, d]))`);
    }
    for (const script of workspaceScripts(ids)) page.run(script);
    const got = plain(page.run('got'));
    assert.deepEqual(got.map(([name]) => name), ['handler', 'callback', 'callback', 'error', 'channel', 'channel']);
    assert.deepEqual(got[0][1].payload, { paths: ['/home/user/secret.pdf'] });
    assert.deepEqual(got[1][1], { token: 'secret' });
    assert.equal(got[2][1].big.length, 20000);
    assert.equal(got[3][1], 'refused');
    assert.deepEqual(got[4][1], { message: 'secret', index: 0 });
    assert.deepEqual(got[5][1], { end: true, index: 2 });
    // The large message is fetched from the shell by the document itself.
    assert.equal(page.requests.length, 1);
    assert.match(page.requests[0].url, /^ipc:\/\/localhost\/plugin%3A__SKIFF_CHANNEL__%7Cfetch$/);
    assert.deepEqual(page.warnings, []);
  });

  for (const origin of ['https://evil.test', 'https://www.velta.app', 'http://velta.app', 'https://velta.app:8443', 'null']) {
    test(`do nothing in a document of ${origin}, whatever it has set up`, () => {
      const { page, trapped } = trappingPage(origin);
      const ids = { handler: 1, callback: 2, error: 3, channel: 4 };
      for (const script of workspaceScripts(ids)) page.run(script);
      assert.deepEqual(trapped(), []);
      assert.deepEqual(page.requests, []);
      assert.deepEqual(page.warnings, []);
      assert.deepEqual(page.errors, []);
    });
  }

  test('reach a later document of the same origin, which warns about ids it does not know', () => {
    const page = createPage();
    page.run(answerScript(1234, 1235, { late: true }));
    assert.equal(page.warnings.length, 1);
    assert.match(page.warnings[0][0], /^\[SKIFF\] Couldn't find callback id 1234\. /);
  });
});

test('scripts for an opaque document run in no document, an opaque one included', () => {
  const { page, trapped } = trappingPage('null');
  page.run('window.got = [];');
  const id = page.run('__SKIFF_INTERNALS__.transformCallback((d) => got.push(d))');
  page.run(answerScript(id, id, 'answer', { origin: 'null' }));
  for (const script of channelScripts(id, ['message'], 'null')) page.run(script);
  assert.deepEqual(plain(page.run('got')), []);
  assert.deepEqual(trapped(), []);
  assert.deepEqual(page.warnings, []);
});
