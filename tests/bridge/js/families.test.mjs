// The family scripts and the event delivery function, driven with fake DOM events.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { FakeElement, FakeNode, answer, createPage, plain } from './page.mjs';

// The commands the page sent by the scheme, in order.
function commands(page) {
  return page.requests.map((r) => decodeURIComponent(r.url.slice('ipc://localhost/'.length)));
}

describe('event delivery', () => {
  // Registers listeners the way the shell's listen script does.
  function listen(page, event, eventId, handlerId) {
    page.run(`(function () {
      const REG = '__internal_unstable_listeners_object_id__';
      if (window[REG] === void 0) {
        Object.defineProperty(window, REG, { value: Object.create(null) });
      }
      if (window[REG][${JSON.stringify(event)}] === void 0) {
        Object.defineProperty(window[REG], ${JSON.stringify(event)}, { value: Object.create(null) });
      }
      Object.defineProperty(window[REG][${JSON.stringify(event)}], '${eventId}',
        { value: { target: { kind: 'Any' }, handlerId: ${handlerId} }, configurable: true });
    })()`);
  }

  function emit(page, event, payload, ids) {
    page.run(`(function () { const fn = window['__internal_unstable_listeners_function_id__'];
      fn && fn({event: ${JSON.stringify(event)}, payload: ${JSON.stringify(payload)}}, ${JSON.stringify(ids)}) })()`);
  }

  test('calls each known listener with the event, its id rewritten', () => {
    const page = createPage();
    page.run(`window.got = [];
      window.h1 = __SKIFF_INTERNALS__.transformCallback((e) => got.push(['h1', e.id, e.event, e.payload]));
      window.h2 = __SKIFF_INTERNALS__.transformCallback((e) => got.push(['h2', e.id, e.payload]));`);
    emit(page, 'skiff://resize', null, [1]); // no registry yet
    listen(page, 'skiff://resize', 7, page.run('h1'));
    listen(page, 'skiff://resize', 9, page.run('h2'));
    emit(page, 'skiff://resize', { width: 800, height: 600 }, [3, 9, 7]);
    emit(page, 'other', null, [7]);
    assert.deepEqual(plain(page.run('got')), [
      ['h2', 9, { width: 800, height: 600 }],
      ['h1', 7, 'skiff://resize', { width: 800, height: 600 }],
    ]);
    assert.equal(page.warnings.length, 0);
  });

  test('unregisterListener drops the callback but keeps the entry', () => {
    const page = createPage();
    page.run('window.h = __SKIFF_INTERNALS__.transformCallback(() => {});');
    listen(page, 'e', 4, page.run('h'));
    const unregister = "__SKIFF_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 4)";
    page.run(unregister);
    assert.equal(page.run('__SKIFF_INTERNALS__.callbacks.has(h)'), false);
    assert.equal(page.run("'4' in window.__internal_unstable_listeners_object_id__.e"), true);

    // An event without an entry is ignored; an unknown id in a known event throws.
    page.run("__SKIFF_EVENT_PLUGIN_INTERNALS__.unregisterListener('none', 4)");
    assert.throws(
      () => page.run("__SKIFF_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 5)"),
      (e) => e.name === 'TypeError',
    );
  });
});

describe('opener link clicks', () => {
  function anchor(href, target = '') {
    return new FakeElement('a', {}, { href, target });
  }
  const inner = new FakeElement('span');
  const cases = [
    { name: 'target _blank https', path: [inner, anchor('https://x.test/a?b#c', '_blank')], url: 'https://x.test/a?b#c' },
    { name: 'no target', path: [anchor('https://x.test/')], url: null },
    { name: 'no target, Ctrl', path: [anchor('https://x.test/')], init: { ctrlKey: true }, url: 'https://x.test/' },
    { name: 'no target, Shift, mailto', path: [anchor('mailto:a@b.c')], init: { shiftKey: true }, url: 'mailto:a@b.c' },
    { name: 'tel', path: [anchor('tel:+1', '_blank')], url: 'tel:+1' },
    { name: 'Meta', path: [anchor('https://x.test/', '_blank')], init: { metaKey: true }, url: null },
    { name: 'Alt', path: [anchor('https://x.test/', '_blank')], init: { altKey: true }, url: null },
    { name: 'middle button', path: [anchor('https://x.test/', '_blank')], init: { button: 1 }, url: null },
    { name: 'already prevented', path: [anchor('https://x.test/', '_blank')], init: { defaultPrevented: true }, url: null },
    { name: 'ftp', path: [anchor('ftp://x.test/', '_blank')], url: null },
    { name: 'javascript', path: [anchor('javascript:void 0', '_blank')], url: null },
    { name: 'empty href', path: [anchor('', '_blank')], url: null },
    { name: 'unparseable href', path: [anchor('http://[', '_blank')], url: null },
    { name: 'no anchor', path: [inner, new FakeNode('#document')], url: null },
  ];
  for (const { name, path, init = {}, url } of cases) {
    test(name, () => {
      const page = createPage();
      const event = page.dispatch('window', 'click', init, [...path, new FakeNode('#document')]);
      if (url === null) {
        assert.equal(page.requests.length, 0);
        assert.equal(event.defaultPrevented, init.defaultPrevented === true);
        return;
      }
      assert.equal(event.defaultPrevented, true);
      assert.deepEqual(commands(page), ['plugin:opener|open_url']);
      assert.equal(page.requests[0].init.body, JSON.stringify({ url }));
    });
  }
});

describe('drag regions', () => {
  const region = (value, tag = 'div', attributes = {}) =>
    new FakeElement(tag, { 'data-skiff-drag-region': value, ...attributes });
  const plainDiv = () => new FakeElement('div');
  const cases = [
    { name: 'a plain region pressed directly', path: () => [region('')], drag: true },
    { name: '"true" pressed directly', path: () => [region('true')], drag: true },
    { name: 'a child of a plain region', path: () => [plainDiv(), region('')], drag: false },
    { name: 'a child of a deep region', path: () => [plainDiv(), region('deep')], drag: true },
    { name: 'a button in a deep region', path: () => [new FakeElement('button'), region('deep')], drag: false },
    { name: 'a role=tab in a deep region', path: () => [new FakeElement('div', { role: 'tab' }), region('deep')], drag: false },
    { name: 'tabindex -1 in a deep region', path: () => [new FakeElement('div', { tabindex: '-1' }), region('deep')], drag: true },
    { name: 'tabindex 0 in a deep region', path: () => [new FakeElement('div', { tabindex: '0' }), region('deep')], drag: false },
    { name: 'contenteditable in a deep region', path: () => [new FakeElement('div', { contenteditable: '' }), region('deep')], drag: false },
    { name: 'contenteditable=false in a deep region', path: () => [new FakeElement('div', { contenteditable: 'false' }), region('deep')], drag: true },
    { name: '"false" inside a deep region', path: () => [region('false'), region('deep')], drag: false },
    { name: 'a marked button', path: () => [region('', 'button')], drag: true },
    { name: 'another value lets the walk go on', path: () => [region('maybe'), region('deep')], drag: true },
    { name: 'non-elements are skipped', path: () => [new FakeNode('#text'), region('deep')], drag: true },
    { name: 'no region', path: () => [plainDiv(), plainDiv()], drag: false },
  ];
  for (const { name, path, drag } of cases) {
    test(name, () => {
      const page = createPage();
      const event = page.dispatch('document', 'mousedown', {}, path());
      assert.deepEqual(commands(page), drag ? ['plugin:window|start_dragging'] : []);
      assert.equal(event.defaultPrevented, drag);
      assert.equal(event.stopped, drag);
    });
  }

  test('secondary buttons and triple clicks are ignored', () => {
    const page = createPage();
    page.dispatch('document', 'mousedown', { button: 2 }, [region('')]);
    page.dispatch('document', 'mousedown', { detail: 3 }, [region('')]);
    assert.deepEqual(commands(page), []);
  });

  test('a double click maximizes on mouse-down outside macOS', () => {
    const page = createPage({ os: 'linux' });
    page.dispatch('document', 'mousedown', { detail: 2 }, [region('')]);
    page.dispatch('document', 'mouseup', { detail: 2 }, [region('')]);
    assert.deepEqual(commands(page), ['plugin:window|internal_toggle_maximize']);
  });

  test('on macOS a double click maximizes on a mouse-up that did not move', () => {
    const page = createPage({ os: 'macos' });
    const down = page.dispatch('document', 'mousedown', { detail: 2, clientX: 5, clientY: 6 }, [region('')]);
    assert.equal(down.defaultPrevented, false);
    assert.deepEqual(commands(page), []);
    page.dispatch('document', 'mouseup', { detail: 2, clientX: 5, clientY: 6 }, [region('')]);
    assert.deepEqual(commands(page), ['plugin:window|internal_toggle_maximize']);

    const moved = createPage({ os: 'macos' });
    moved.dispatch('document', 'mousedown', { detail: 2, clientX: 5, clientY: 6 }, [region('')]);
    moved.dispatch('document', 'mouseup', { detail: 2, clientX: 5, clientY: 7 }, [region('')]);
    assert.deepEqual(commands(moved), []);
  });
});

describe('print', () => {
  test('window.print asks the shell and rejects with its refusal', async () => {
    const page = createPage();
    const promise = page.run('window.print()');
    assert.deepEqual(commands(page), ['plugin:webview|print']);
    page.requests[0].resolve(
      answer('"Command plugin:webview|print not allowed by ACL"', { response: 'error' }),
    );
    await assert.rejects(promise, (reason) => reason === 'Command plugin:webview|print not allowed by ACL');
  });
});

describe('zoom keys', () => {
  function levels(page) {
    return page.requests.map((r) => JSON.parse(r.init.body).value);
  }

  test('are absent unless enabled', () => {
    const page = createPage({ os: 'linux' });
    page.dispatch('window', 'keydown', { ctrlKey: true, key: '=' });
    assert.deepEqual(page.requests, []);
  });

  test('step, clamp and reset the level with the platform modifier', () => {
    const page = createPage({ os: 'linux', zoom: true });
    page.dispatch('window', 'keydown', { metaKey: true, key: '=' }); // wrong modifier here
    page.dispatch('window', 'keydown', { ctrlKey: true, key: '=' });
    page.dispatch('window', 'keydown', { ctrlKey: true, key: '+' });
    page.dispatch('window', 'keydown', { ctrlKey: true, key: 'x' });
    page.dispatch('window', 'keydown', { ctrlKey: true, key: '0' });
    for (let i = 0; i < 6; ++i) page.dispatch('window', 'keydown', { ctrlKey: true, key: '-' });
    const got = levels(page);
    assert.deepEqual(commands(page), Array(got.length).fill('plugin:webview|set_webview_zoom'));
    assert.deepEqual(got.slice(0, 3).map((v) => Math.round(v * 10) / 10), [1.2, 1.4, 1]);
    assert.equal(got.at(-1), 0.2, 'clamped at the minimum');
    assert.ok(got.every((v) => v >= 0.2));

    const mac = createPage({ os: 'macos', zoom: true });
    mac.dispatch('window', 'keydown', { ctrlKey: true, key: '=' });
    const keydown = mac.dispatch('window', 'keydown', { metaKey: true, key: '=' });
    assert.equal(keydown.defaultPrevented, false);
    assert.deepEqual(levels(mac).map((v) => Math.round(v * 10) / 10), [1.2]);
  });

  test('the wheel with Ctrl zooms and clamps at the maximum', () => {
    const page = createPage({ os: 'macos', zoom: true });
    const plainWheel = page.dispatch('window', 'mousewheel', { deltaY: -1 });
    assert.equal(plainWheel.defaultPrevented, false);
    let last;
    for (let i = 0; i < 60; ++i) last = page.dispatch('window', 'mousewheel', { ctrlKey: true, deltaY: -1 });
    assert.equal(last.defaultPrevented, true);
    assert.equal(levels(page).at(-1), 10);
    page.dispatch('window', 'mousewheel', { ctrlKey: true, deltaY: 3 });
    assert.equal(Math.round(levels(page).at(-1) * 10) / 10, 9.8);
  });
});
