// The page globals, the callback registry, the wait queue and file URLs.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage, plain } from './page.mjs';

function descriptor(page, owner, name) {
  return page.run(`Object.getOwnPropertyDescriptor(${owner}, ${JSON.stringify(name)})`);
}

function assertLocked(page, owner, name) {
  const d = descriptor(page, owner, name);
  assert.ok(d, `${owner}.${name} is missing`);
  assert.deepEqual(
    { writable: d.writable, enumerable: d.enumerable, configurable: d.configurable },
    { writable: false, enumerable: false, configurable: false },
    `${owner}.${name}`,
  );
}

describe('page globals', () => {
  test('are defined read-only, hidden and fixed, except plugins and print', () => {
    const page = createPage();
    for (const name of [
      'ipc',
      'isSkiff',
      '__SKIFF_INTERNALS__',
      '__SKIFF_EVENT_PLUGIN_INTERNALS__',
      '__internal_unstable_listeners_function_id__',
    ]) {
      assertLocked(page, 'window', name);
    }
    for (const name of [
      'postMessage',
      'metadata',
      '__SKIFF_PATTERN__',
      'ipc',
      'convertFileSrc',
      'transformCallback',
      'unregisterCallback',
      'runCallback',
      'callbacks',
      'invoke',
    ]) {
      assertLocked(page, 'window.__SKIFF_INTERNALS__', name);
    }
    assertLocked(page, 'window.__SKIFF_INTERNALS__.plugins', 'path');

    const plugins = descriptor(page, 'window.__SKIFF_INTERNALS__', 'plugins');
    assert.equal(plugins.writable && plugins.enumerable && plugins.configurable, true);
    const print = descriptor(page, 'window', 'print');
    assert.equal(print.writable, true);
    assert.equal(page.run('isSkiff'), true);
    assert.equal(page.run("'__internal_unstable_listeners_object_id__' in window"), false);
  });

  test('hold the data the page reads', () => {
    const page = createPage();
    assert.deepEqual(plain(page.run('__SKIFF_INTERNALS__.metadata')), {
      currentWindow: { label: 'main' },
      currentWebview: { label: 'main' },
    });
    assert.deepEqual(plain(page.run('__SKIFF_INTERNALS__.plugins.path')), {
      sep: '/',
      delimiter: ':',
    });
    assert.deepEqual(plain(page.run('__SKIFF_INTERNALS__.__SKIFF_PATTERN__')), {
      pattern: 'brownfield',
    });
    assert.equal(page.run('__SKIFF_INTERNALS__.callbacks instanceof Map'), true);
  });

  test('cannot be changed by page code', () => {
    const page = createPage();
    page.run(`
      'use strict';
      const attempts = [
        () => { window.ipc.postMessage = null; },
        () => { __SKIFF_INTERNALS__.__SKIFF_PATTERN__.pattern = 'isolation'; },
        () => { __SKIFF_INTERNALS__.ipc.extra = 1; },
        () => { __SKIFF_INTERNALS__.invoke = null; },
        () => { __SKIFF_INTERNALS__.plugins.path.sep = '\\\\'; },
        () => { window.__SKIFF_INTERNALS__ = {}; },
      ];
      for (const attempt of attempts) {
        let threw = false;
        try { attempt(); } catch (e) { threw = e instanceof TypeError; }
        if (!threw) throw new Error('page code changed the bridge: ' + attempt);
      }
    `);
  });

  test('the deep freeze reaches nested members of the pattern object', () => {
    const page = createPage({ families: false, load: false });
    page.load(4);
    page.run(page.built.parts.pattern.replace(
      "JSON.parse('{\"pattern\":\"brownfield\"}')",
      "({ pattern: 'brownfield', nested: { inner: { list: [1] } } })",
    ));
    assert.equal(
      page.run(`(() => { const p = __SKIFF_INTERNALS__.__SKIFF_PATTERN__;
        return [p, p.nested, p.nested.inner, p.nested.inner.list].every(Object.isFrozen); })()`),
      true,
    );
  });

  test('the invoke key shows in no function source', () => {
    const page = createPage();
    const sources = page.run(`Object.getOwnPropertyNames(__SKIFF_INTERNALS__)
      .map((name) => __SKIFF_INTERNALS__[name])
      .filter((value) => typeof value === 'function')
      .map(String)`);
    assert.ok(sources.length >= 7);
    for (const source of sources) {
      assert.ok(!source.includes('0123456789abcde'), source);
    }
  });

  test('an existing bridge object is kept and filled in', () => {
    const page = createPage({
      before: (p) => p.run('window.__SKIFF_INTERNALS__ = { plugins: {}, mine: 1 }; window.kept = __SKIFF_INTERNALS__;'),
    });
    assert.equal(page.run('window.kept === window.__SKIFF_INTERNALS__'), true);
    assert.equal(page.run('__SKIFF_INTERNALS__.mine'), 1);
    assert.equal(page.run('typeof __SKIFF_INTERNALS__.invoke'), 'function');
  });

  test('window.ipc.postMessage hands the text to the message handler', () => {
    const page = createPage();
    page.run("window.ipc.postMessage('hello')");
    assert.deepEqual(page.posted, ['hello']);
    assert.equal(page.run('Object.isFrozen(window.ipc)'), true);
  });

  test('the base prototype is frozen only when the setting says so', () => {
    assert.equal(createPage().run('Object.isFrozen(Object.prototype)'), false);
    const frozen = createPage({ freeze: true });
    assert.equal(frozen.run('Object.isFrozen(Object.prototype)'), true);
    // The bridge still works on top of it.
    frozen.run("__SKIFF_INTERNALS__.invoke('plugin:app|version')");
    assert.equal(frozen.requests.length, 1);
  });
});

describe('callbacks', () => {
  test('a once registration removes itself; others stay', () => {
    const page = createPage();
    page.run(`
      window.seen = [];
      window.onceId = __SKIFF_INTERNALS__.transformCallback((d) => seen.push(['once', d]), true);
      window.keptId = __SKIFF_INTERNALS__.transformCallback((d) => { seen.push(['kept', d]); return 'r'; });
      window.emptyId = __SKIFF_INTERNALS__.transformCallback(undefined, true);
    `);
    assert.equal(page.run('__SKIFF_INTERNALS__.callbacks.size'), 3);
    assert.equal(page.run('__SKIFF_INTERNALS__.runCallback(keptId, 1)'), 'r');
    page.run('__SKIFF_INTERNALS__.runCallback(keptId, 2)');
    page.run('__SKIFF_INTERNALS__.runCallback(onceId, 3)');
    page.run('__SKIFF_INTERNALS__.runCallback(emptyId, 4)');
    assert.equal(page.warnings.length, 0);
    page.run('__SKIFF_INTERNALS__.runCallback(onceId, 5)');
    assert.deepEqual(plain(page.run('seen')), [['kept', 1], ['kept', 2], ['once', 3]]);
    assert.deepEqual(plain(page.run('[...__SKIFF_INTERNALS__.callbacks.keys()]')), [
      page.run('keptId'),
    ]);
    assert.equal(page.warnings.length, 1);
  });

  test('ids are unsigned 32-bit numbers', () => {
    const page = createPage();
    const ids = page.run(
      'Array.from({ length: 50 }, () => __SKIFF_INTERNALS__.transformCallback(() => {}))',
    );
    for (const id of ids) {
      assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff, String(id));
    }
  });

  test('every id is a fresh value of the cryptographic source, handed out once', () => {
    // A source whose values are all different, so a value handed out twice shows.
    let next = 1;
    const drawn = [];
    const crypto = {
      getRandomValues(array) {
        for (let i = 0; i < array.length; i++) drawn.push((array[i] = next++));
        return array;
      },
    };
    const page = createPage({ crypto });
    const ids = plain(
      page.run('Array.from({ length: 300 }, () => __SKIFF_INTERNALS__.transformCallback(() => {}))'),
    );
    assert.equal(new Set(ids).size, ids.length);
    const source = new Set(drawn);
    assert.deepEqual(ids.filter((id) => !source.has(id)), []);
  });

  test('running an unknown id warns and does nothing else', () => {
    const page = createPage();
    page.run('__SKIFF_INTERNALS__.unregisterCallback(99)');
    assert.equal(page.run('__SKIFF_INTERNALS__.runCallback(12345, {})'), undefined);
    assert.equal(page.warnings.length, 1);
    const [text] = page.warnings[0];
    assert.match(text, /^\[SKIFF\] Couldn't find callback id 12345\b/);
    assert.match(text, /reload/);
  });
});

describe('wait queue', () => {
  // Runs the list up to the metadata, then the core without the dispatcher, so that invoke
  // finds no ipc yet, as code that runs before the bundle would.
  function pageWithoutDispatcher() {
    const page = createPage({ load: false });
    page.load(4);
    page.run(page.built.parts.core);
    return page;
  }

  test('calls wait for the dispatcher, then go out in order', async () => {
    const page = pageWithoutDispatcher();
    page.run("__SKIFF_INTERNALS__.invoke('plugin:app|name'); __SKIFF_INTERNALS__.invoke('plugin:app|version')");
    assert.equal(page.intervals.size, 1, 'one waiter for the document');
    page.tick();
    assert.equal(page.requests.length, 0);

    page.run(page.built.parts.pattern);
    page.run(page.built.parts.dispatcher);
    page.tick();
    assert.deepEqual(
      page.requests.map((r) => r.url),
      ['ipc://localhost/plugin%3Aapp%7Cname', 'ipc://localhost/plugin%3Aapp%7Cversion'],
    );
    assert.equal(page.intervals.size, 0, 'the waiter stops');

    page.run("__SKIFF_INTERNALS__.invoke('plugin:app|identifier')");
    assert.equal(page.requests.length, 3, 'later calls go out at once');
  });

  test('a queued call whose payload cannot become JSON rejects when it is sent', async () => {
    const page = pageWithoutDispatcher();
    const promise = page.run(
      "const cyclic = {}; cyclic.self = cyclic; __SKIFF_INTERNALS__.invoke('plugin:app|name', cyclic)",
    );
    page.run(page.built.parts.pattern);
    page.run(page.built.parts.dispatcher);
    page.tick();
    await assert.rejects(promise, (e) => e.name === 'TypeError');
  });
});

describe('convertFileSrc', () => {
  const cases = [
    { os: 'linux', args: ['/home/a b/c#d.png'], url: 'asset://localhost/%2Fhome%2Fa%20b%2Fc%23d.png' },
    { os: 'macos', args: ['plugin:event|listen', 'ipc'], url: 'ipc://localhost/plugin%3Aevent%7Clisten' },
    { os: 'windows', args: ['C:\\x.png'], url: 'http://asset.localhost/C%3A%5Cx.png' },
    { os: 'android', args: ['/x', 'ipc'], url: 'http://ipc.localhost/%2Fx' },
    { os: 'android', https: true, args: ['/x'], url: 'https://asset.localhost/%2Fx' },
    { os: 'linux', https: true, args: ['/x'], url: 'asset://localhost/%2Fx' },
  ];
  for (const { os, https = false, args, url } of cases) {
    test(`${os}${https ? ' https' : ''} ${args.join(' ')}`, () => {
      const page = createPage({ os, https });
      const call = `__SKIFF_INTERNALS__.convertFileSrc(${args.map((a) => JSON.stringify(a)).join(', ')})`;
      assert.equal(page.run(call), url);
    });
  }
});

