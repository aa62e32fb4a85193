// invoke through the transport: the scheme request, payload forms, answers, and the fallback
// to the message handler.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { answer, createPage, invokeKey, plain, settle } from './page.mjs';

// The request's headers by lower-case name, whichever form the transport gave them in.
function headersOf(request) {
  return Object.fromEntries(new Headers(request.init.headers));
}

describe('scheme requests', () => {
  test('a call is a POST to the command URL with the ids and the key in headers', () => {
    const page = createPage();
    page.run(`__SKIFF_INTERNALS__.invoke('plugin:event|listen', { event: 'x' },
      { headers: { 'X-Extra': 'kept', 'content-type': 'text/plain', 'skiff-invoke-key': 'forged' } })`);
    assert.equal(page.requests.length, 1);
    const [request] = page.requests;
    assert.equal(request.url, 'ipc://localhost/plugin%3Aevent%7Clisten');
    assert.equal(request.init.method, 'POST');
    assert.equal(request.init.body, '{"event":"x"}');

    const ids = page.run('[...__SKIFF_INTERNALS__.callbacks.keys()]');
    assert.equal(ids.length, 2);
    // The four bridge headers replace the caller's, whatever their case.
    assert.deepEqual(headersOf(request), {
      'content-type': 'application/json',
      'skiff-callback': String(ids[0]),
      'skiff-error': String(ids[1]),
      'skiff-invoke-key': invokeKey,
      'x-extra': 'kept',
    });
  });

  test('a call without headers of its own sends the four bridge headers and no others', () => {
    const page = createPage();
    page.run("__SKIFF_INTERNALS__.invoke('plugin:event|listen', { event: 'x' })");
    const [request] = page.requests;
    const ids = page.run('[...__SKIFF_INTERNALS__.callbacks.keys()]');
    assert.deepEqual(headersOf(request), {
      'content-type': 'application/json',
      'skiff-callback': String(ids[0]),
      'skiff-error': String(ids[1]),
      'skiff-invoke-key': invokeKey,
    });
  });

  // Payloads are built in the page's realm, as the page would.
  const payloads = [
    { name: 'omitted', payload: 'undefined', type: 'application/json', body: '{}' },
    { name: 'null', payload: 'null', type: 'application/json', body: 'null' },
    { name: 'object', payload: "({ a: 1, s: 'x' })", type: 'application/json', body: '{"a":1,"s":"x"}' },
    {
      name: 'Map, nested bytes and a channel',
      payload: `({
        map: new Map([['k', 1], ['m', new Map([['deep', true]])]]),
        bytes: new Uint8Array([1, 2, 255]),
        buffer: new Uint8Array([7, 8]).buffer,
        channel: { id: 3, __SKIFF_TO_IPC_KEY__() { return '__CHANNEL__:' + this.id; } },
        list: [new Map([['a', null]])],
        url: new URL('https://velta.app/x?y#z'),
      })`,
      type: 'application/json',
      body: JSON.stringify({
        map: { k: 1, m: { deep: true } },
        bytes: [1, 2, 255],
        buffer: [7, 8],
        channel: '__CHANNEL__:3',
        list: [{ a: null }],
        url: 'https://velta.app/x?y#z',
      }),
    },
    { name: 'top-level Map', payload: "new Map([['a', 1]])", type: 'application/json', body: '{"a":1}' },
    { name: 'ArrayBuffer', payload: 'new Uint8Array([1, 2]).buffer', type: 'application/octet-stream', same: true },
    { name: 'Uint8Array', payload: 'new Uint8Array([1, 2])', type: 'application/octet-stream', same: true },
    { name: 'Float32Array', payload: 'new Float32Array([1.5])', type: 'application/octet-stream', same: true },
    { name: 'DataView', payload: 'new DataView(new ArrayBuffer(4))', type: 'application/octet-stream', same: true },
  ];
  for (const { name, payload, type, body, same } of payloads) {
    test(`payload: ${name}`, () => {
      const page = createPage();
      page.run(`window.payload = ${payload}; __SKIFF_INTERNALS__.invoke('plugin:path|basename', payload)`);
      const [request] = page.requests;
      assert.equal(headersOf(request)['content-type'], type);
      if (same) {
        assert.equal(request.init.body, page.run('payload'));
      } else {
        assert.equal(request.init.body, body);
      }
    });
  }

  // An array is raw bytes only when every element is a byte value; anything else in it would be
  // corrupted as bytes, so the array travels as JSON.
  const arrays = [
    { payload: '[1, 2, 255, 0]', bytes: [1, 2, 255, 0] },
    { payload: '[]', bytes: [] },
    { payload: '[-0]', bytes: [0] },
    { payload: '[1, 256]', json: '[1,256]' },
    { payload: '[1, -1]', json: '[1,-1]' },
    { payload: '[1, 2.5]', json: '[1,2.5]' },
    { payload: "[1, '2']", json: '[1,"2"]' },
    { payload: '[1, , 3]', json: '[1,null,3]' },
    { payload: '[1, null]', json: '[1,null]' },
    { payload: '[1, NaN]', json: '[1,null]' },
    { payload: '[[1]]', json: '[[1]]' },
    { payload: "[1, new Map([['a', 2]])]", json: '[1,{"a":2}]' },
  ];
  for (const { payload, bytes, json } of arrays) {
    test(`array payload ${payload}`, () => {
      const page = createPage();
      page.run(`__SKIFF_INTERNALS__.invoke('plugin:test|echo', ${payload})`);
      const [request] = page.requests;
      const body = request.init.body;
      if (bytes) {
        assert.equal(headersOf(request)['content-type'], 'application/octet-stream');
        assert.equal(Object.prototype.toString.call(body), '[object Uint8Array]');
        assert.deepEqual([...body], bytes);
      } else {
        assert.equal(headersOf(request)['content-type'], 'application/json');
        assert.equal(body, json);
      }
    });
  }

  test('a payload that cannot become JSON rejects and leaves both registrations', async () => {
    const page = createPage();
    const promise = page.run(
      "const cyclic = {}; cyclic.self = cyclic; __SKIFF_INTERNALS__.invoke('plugin:app|name', cyclic)",
    );
    await assert.rejects(promise, (e) => e.name === 'TypeError' && /circular/i.test(e.message));
    assert.equal(page.requests.length, 0);
    assert.equal(page.run('__SKIFF_INTERNALS__.callbacks.size'), 2);
  });
});

describe('answers', () => {
  const cases = [
    { name: 'ok JSON resolves with the value', response: answer('{"w":1280}'), resolves: { w: 1280 } },
    {
      name: 'error JSON rejects with the value',
      response: answer('"Command plugin:webview|print not allowed by ACL"', { response: 'error' }),
      rejects: 'Command plugin:webview|print not allowed by ACL',
    },
    {
      name: '500 text without Skiff-Response rejects with the text',
      response: answer('missing Origin header', { response: null, type: 'text/plain', status: 500 }),
      rejects: 'missing Origin header',
    },
    {
      name: 'a Content-Type list is read by its first item',
      response: answer('"t"', { type: 'text/plain,application/json' }),
      resolves: '"t"',
    },
  ];
  for (const { name, response, resolves, rejects } of cases) {
    test(name, async () => {
      const page = createPage();
      const promise = page.run("__SKIFF_INTERNALS__.invoke('plugin:window|inner_size')");
      page.requests[0].resolve(response);
      if (rejects !== undefined) {
        await assert.rejects(promise, (reason) => {
          assert.deepEqual(plain(reason), rejects);
          return true;
        });
      } else {
        assert.deepEqual(plain(await promise), resolves);
      }
      assert.equal(page.run('__SKIFF_INTERNALS__.callbacks.size'), 0, 'both ids are gone');
    });
  }

  test('raw bytes resolve as an ArrayBuffer', async () => {
    const page = createPage();
    const promise = page.run("__SKIFF_INTERNALS__.invoke('plugin:image|rgba', { rid: 1 })");
    page.requests[0].resolve(answer(new Uint8Array([9, 8, 7]), { type: 'application/octet-stream' }));
    const value = await promise;
    assert.equal(Object.prototype.toString.call(value), '[object ArrayBuffer]');
    assert.deepEqual([...new Uint8Array(value)], [9, 8, 7]);
  });

  test('after a success, the error id is unknown', async () => {
    const page = createPage();
    const promise = page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    const errorId = Number(headersOf(page.requests[0])['skiff-error']);
    page.requests[0].resolve(answer('"VELTA"'));
    assert.equal(await promise, 'VELTA');
    page.run(`__SKIFF_INTERNALS__.runCallback(${errorId}, 'late')`);
    assert.equal(page.warnings.length, 1);
    assert.match(page.warnings[0][0], new RegExp(`Couldn't find callback id ${errorId}`));
  });

  test('an unreadable body rejects the call and does not send it again', async () => {
    const page = createPage();
    const promise = page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    page.requests[0].resolve(answer('{not json'));
    await assert.rejects(promise);
    assert.equal(page.posted.length, 0);
    assert.equal(page.requests.length, 1);
  });

  test('calls are matched to answers by id, in any order', async () => {
    const page = createPage();
    const first = page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    const second = page.run("__SKIFF_INTERNALS__.invoke('plugin:app|version')");
    page.requests[1].resolve(answer('"2"'));
    page.requests[0].resolve(answer('"1"'));
    assert.deepEqual(await Promise.all([first, second]), ['1', '2']);
  });
});

describe('fallback to the message handler', () => {
  function failingPage(options) {
    const page = createPage(options);
    page.fetch = () => Promise.reject(new TypeError('scheme blocked'));
    return page;
  }

  test('a failed request is sent again as an envelope, and so is every later call', async () => {
    const page = failingPage();
    const promise = page.run(`__SKIFF_INTERNALS__.invoke('plugin:path|join',
      { paths: ['a'], bytes: new Uint8Array([1, 2]) }, { headers: { 'X-A': 'b' } })`);
    await settle();

    assert.equal(page.warnings.length, 1);
    assert.equal(
      page.warnings[0][0],
      'IPC custom protocol failed, Skiff will now use the postMessage interface instead',
    );
    assert.equal(page.warnings[0][1].message, 'scheme blocked');

    assert.equal(page.posted.length, 1);
    assert.equal(typeof page.posted[0], 'string');
    const envelope = JSON.parse(page.posted[0]);
    const ids = page.run('[...__SKIFF_INTERNALS__.callbacks.keys()]');
    assert.deepEqual(envelope, {
      cmd: 'plugin:path|join',
      callback: ids[0],
      error: ids[1],
      options: { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true },
      payload: { paths: ['a'], bytes: [1, 2] },
      __SKIFF_INVOKE_KEY__: invokeKey,
    });

    // The shell answers by evaluating a runCallback call.
    page.run(`__SKIFF_INTERNALS__.runCallback(${envelope.callback}, 'a')`);
    assert.equal(await promise, 'a');

    page.fetch = () => assert.fail('the scheme is not tried again in this document');
    page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    page.run(`__SKIFF_INTERNALS__.invoke('plugin:__SKIFF_CHANNEL__|fetch', null,
      { headers: { 'Skiff-Channel-Id': '4' } })`);
    assert.equal(page.posted.length, 3);
    const [later, fetch] = page.posted.slice(1).map((text) => JSON.parse(text));
    assert.deepEqual(later.options, { customProtocolIpcBlocked: true });
    assert.deepEqual(later.payload, {});
    assert.deepEqual(fetch.options, {
      headers: { 'Skiff-Channel-Id': '4' },
      customProtocolIpcBlocked: true,
    });
    assert.equal(fetch.payload, null);
  });

  test('a new document starts on the scheme again', async () => {
    const failed = failingPage();
    failed.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    await settle();
    assert.equal(failed.posted.length, 1);

    const reloaded = createPage();
    reloaded.run("__SKIFF_INTERNALS__.invoke('plugin:app|name')");
    assert.equal(reloaded.requests.length, 1);
    assert.equal(reloaded.posted.length, 0);
  });

  test('on android only the channel fetch uses the scheme', () => {
    const page = createPage({ os: 'android' });
    page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name', new Uint8Array([5]))");
    assert.equal(page.requests.length, 0);
    const envelope = JSON.parse(page.posted[0]);
    assert.equal(envelope.options.customProtocolIpcBlocked, false);
    assert.deepEqual(envelope.payload, [5]);

    page.run("__SKIFF_INTERNALS__.invoke('plugin:__SKIFF_CHANNEL__|fetch', null)");
    assert.equal(page.requests.length, 1);
    assert.equal(page.requests[0].url, 'http://ipc.localhost/plugin%3A__SKIFF_CHANNEL__%7Cfetch');
  });
});
