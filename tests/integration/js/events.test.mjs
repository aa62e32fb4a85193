// The shell's listen and emission scripts run in a simulated page with the real page scripts:
// the page-side registry they build, delivery through the page's delivery function, the
// page's unregisterListener, and what a reload does to ids the shell still carries.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage, plain } from '../../bridge/js/page.mjs';
import { emitScript, listenScript } from './shell_scripts.mjs';

// A page whose handlers record what they receive under their own name.
function pageWithHandlers(...names) {
  const page = createPage();
  page.run('window.got = []; window.seen = [];');
  const handlers = {};
  for (const name of names) {
    handlers[name] = page.run(
      // A copy: the delivery function hands every listener the same object.
      `__SKIFF_INTERNALS__.transformCallback((e) => { got.push([${JSON.stringify(name)}, { ...e }]); seen.push(e); })`,
    );
  }
  return { page, handlers, got: () => plain(page.run('got')) };
}

describe('listen script', () => {
  test('builds the registry: members hidden and fixed, listener entries reconfigurable', () => {
    const { page, handlers } = pageWithHandlers('a');
    page.run(listenScript('skiff://resize', { kind: 'Window', label: 'main' }, handlers.a, 40));
    page.run(listenScript('skiff://resize', { kind: 'Any' }, handlers.a, 41));
    const registry = '__internal_unstable_listeners_object_id__';
    const describeMember = (object, key) =>
      plain(page.run(`(() => { const d = Object.getOwnPropertyDescriptor(${object}, ${JSON.stringify(key)});
        return { enumerable: d.enumerable, writable: d.writable, configurable: d.configurable }; })()`));

    assert.equal(page.run(`Object.getPrototypeOf(window.${registry})`), null);
    assert.deepEqual(describeMember('window', registry), {
      enumerable: false,
      writable: false,
      configurable: false,
    });
    assert.deepEqual(describeMember(`window.${registry}`, 'skiff://resize'), {
      enumerable: false,
      writable: false,
      configurable: false,
    });
    assert.deepEqual(describeMember(`window.${registry}['skiff://resize']`, '40'), {
      enumerable: false,
      writable: false,
      configurable: true,
    });
    assert.deepEqual(plain(page.run(`window.${registry}['skiff://resize'][40]`)), {
      target: { kind: 'Window', label: 'main' },
      handlerId: handlers.a,
    });
  });

  test('the empty event name and names with Unicode letters work as registry keys', () => {
    const { page, handlers, got } = pageWithHandlers('a', 'b');
    page.run(listenScript('', { kind: 'App' }, handlers.a, 1));
    page.run(listenScript('Zoë/٣:x-_', { kind: 'Any' }, handlers.b, 2));
    page.run(emitScript('', 'to the empty name', [1]));
    page.run(emitScript('Zoë/٣:x-_', null, [2]));
    assert.deepEqual(got(), [
      ['a', { event: '', payload: 'to the empty name', id: 1 }],
      ['b', { event: 'Zoë/٣:x-_', payload: null, id: 2 }],
    ]);
  });
});

describe('emission script', () => {
  test('calls each listener named by id with the event, the payload and its own id', () => {
    const { page, handlers, got } = pageWithHandlers('a', 'b', 'c');
    page.run(listenScript('ping', { kind: 'Any' }, handlers.a, 10));
    page.run(listenScript('ping', { kind: 'AnyLabel', label: 'main' }, handlers.b, 11));
    page.run(listenScript('other', { kind: 'Any' }, handlers.c, 12));
    page.run(emitScript('ping', { width: 800, height: 600 }, [11, 12, 10]));
    assert.deepEqual(got(), [
      ['b', { event: 'ping', payload: { width: 800, height: 600 }, id: 11 }],
      ['a', { event: 'ping', payload: { width: 800, height: 600 }, id: 10 }],
    ]);
    assert.equal(page.run('seen[0] === seen[1]'), true);
  });

  test('an empty id array, an unknown event or a page without a registry calls nobody', () => {
    const { page, handlers, got } = pageWithHandlers('a');
    page.run(emitScript('ping', 1, [0])); // before any listen script
    page.run(listenScript('ping', { kind: 'Any' }, handlers.a, 3));
    page.run(emitScript('ping', 1, []));
    page.run(emitScript('pong', 1, [3]));
    assert.deepEqual(got(), []);
    assert.equal(page.errors.length, 0);
  });
});

describe('reload', () => {
  test('the shell still carries the old ids; only the new document listeners are called', () => {
    const before = pageWithHandlers('old');
    before.page.run(listenScript('skiff://focus', { kind: 'Window', label: 'main' }, before.handlers.old, 5));

    // The reloaded document: a fresh page with the same scripts, registering anew.
    const after = pageWithHandlers('new');
    after.page.run(listenScript('skiff://focus', { kind: 'Window', label: 'main' }, after.handlers.new, 9));
    after.page.run(emitScript('skiff://focus', null, [5, 9]));
    assert.deepEqual(after.got(), [['new', { event: 'skiff://focus', payload: null, id: 9 }]]);
    assert.equal(after.page.errors.length, 0);
  });
});

describe('unregisterListener', () => {
  test('drops the callback behind a listener the listen script made; the entry stays', () => {
    const { page, handlers, got } = pageWithHandlers('a');
    page.run(listenScript('e', { kind: 'Any' }, handlers.a, 21));
    page.run("__SKIFF_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 21)");
    assert.equal(page.run(`__SKIFF_INTERNALS__.callbacks.has(${handlers.a})`), false);
    assert.equal(page.run("'21' in window.__internal_unstable_listeners_object_id__.e"), true);
    // The entry still names the dropped callback; delivering to it calls nothing.
    page.run(emitScript('e', null, [21]));
    assert.deepEqual(got(), []);
    assert.throws(
      () => page.run("__SKIFF_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 22)"),
      (e) => e.name === 'TypeError',
    );
  });
});
