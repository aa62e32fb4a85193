// A simulated top-level document for the page scripts: a node:vm context with just enough of
// window, document, fetch and the message handler to run the assembled scripts in order and
// watch what they send.
//
// The scripts come from the page_scripts_dump tool that the build makes (the same assembly the
// shell injects); its path is in VELTA_PAGE_SCRIPTS_DUMP.

import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';

const dumpTool = process.env.VELTA_PAGE_SCRIPTS_DUMP;
const cache = new Map();

export const invokeKey = 'k3y\'0123456789abcde"';

// The assembled scripts for these settings: { invokeKey, scripts: [{source, mainFrameOnly}],
// parts: {...} }.
export function assembled({
  os = 'linux',
  zoom = false,
  freeze = false,
  https = false,
  families = true,
} = {}) {
  if (!dumpTool) {
    throw new Error('set VELTA_PAGE_SCRIPTS_DUMP to the page_scripts_dump tool of a build');
  }
  const args = ['--os', os, '--key', invokeKey];
  if (zoom) args.push('--zoom');
  if (freeze) args.push('--freeze');
  if (https) args.push('--https');
  if (!families) args.push('--no-families');
  const cacheKey = args.join(' ');
  if (!cache.has(cacheKey)) {
    cache.set(cacheKey, JSON.parse(execFileSync(dumpTool, args, { encoding: 'utf8' })));
  }
  return cache.get(cacheKey);
}

// Turns values made in the page's realm into plain values of this realm, for deepEqual.
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// Lets pending promise chains (the page's and this realm's) run to the end.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A node of the fake DOM; only what the scripts read.
export class FakeNode {
  constructor(nodeName) {
    this.nodeName = nodeName;
  }
}

export class FakeElement extends FakeNode {
  constructor(tagName, attributes = {}, properties = {}) {
    super(tagName.toUpperCase());
    this.tagName = tagName.toUpperCase();
    this.attributes = attributes;
    Object.assign(this, properties);
  }
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null;
  }
}

class FakeEventTarget {
  constructor() {
    this.listeners = [];
  }
  addEventListener(type, listener, options) {
    this.listeners.push({ type, listener, options });
  }
}

// A document with the scripts loaded. Options: os, zoom, freeze, https, families (see assembled);
// origin: what the document's location.origin gives (default the workspace's);
// scripts: how many of the list to run (default all); before(page): runs before the scripts;
// crypto: the page's crypto object (default node's).
export function createPage(options = {}) {
  const built = assembled(options);
  const page = {
    built,
    requests: [], // { url, init, resolve, reject } per fetch
    posted: [], // texts given to the message handler
    warnings: [], // console.warn arguments
    errors: [], // console.error arguments
    intervals: new Map(),
    fetch: null, // replaces the default fetch stub when set
  };

  const document = new FakeEventTarget();
  const context = vm.createContext({
    console: {
      log() {},
      warn: (...args) => page.warnings.push(args),
      error: (...args) => page.errors.push(args),
    },
    crypto: options.crypto ?? webcrypto,
    fetch(url, init) {
      if (page.fetch) return page.fetch(url, init);
      return new Promise((resolve, reject) => page.requests.push({ url, init, resolve, reject }));
    },
    Headers,
    Response,
    URL,
    HTMLElement: FakeElement,
    document,
    location: Object.freeze({ origin: options.origin ?? 'https://velta.app' }),
    webkit: { messageHandlers: { ipc: { postMessage: (text) => page.posted.push(text) } } },
    setInterval(callback) {
      const id = page.intervals.size + 1;
      page.intervals.set(id, callback);
      return id;
    },
    clearInterval(id) {
      page.intervals.delete(id);
    },
  });
  vm.runInContext('globalThis.window = globalThis;', context);
  const windowTarget = new FakeEventTarget();
  context.addEventListener = windowTarget.addEventListener.bind(windowTarget);

  page.context = context;
  page.document = document;
  page.window = windowTarget;
  page.run = (code) => vm.runInContext(code, context);
  page.internals = () => page.run('window.__SKIFF_INTERNALS__');
  page.load = (count = built.scripts.length) => {
    built.scripts.slice(0, count).forEach((script, i) => {
      vm.runInContext(script.source, context, { filename: `init-script-${i}.js` });
    });
  };
  // Runs every pending 50 ms waiter once.
  page.tick = () => {
    for (const callback of [...page.intervals.values()]) callback();
  };
  // Dispatches an event object to the listeners of `target` ("window" or "document").
  page.dispatch = (target, type, init, path = []) => {
    const event = {
      type,
      button: 0,
      detail: 1,
      clientX: 0,
      clientY: 0,
      ctrlKey: false,
      shiftKey: false,
      altKey: false,
      metaKey: false,
      defaultPrevented: false,
      stopped: false,
      ...init,
      composedPath: () => path,
      preventDefault() {
        this.defaultPrevented = true;
      },
      stopImmediatePropagation() {
        this.stopped = true;
      },
    };
    const listeners = (target === 'window' ? windowTarget : document).listeners;
    for (const { type: listenerType, listener } of listeners) {
      if (listenerType !== type) continue;
      listener.call(null, event);
      if (event.stopped) break;
    }
    return event;
  };

  if (options.before) options.before(page);
  if (options.load !== false) page.load(options.scripts);
  return page;
}

// An answer of the ipc scheme.
export function answer(body, { response = 'ok', type = 'application/json', status = 200 } = {}) {
  const headers = { 'Content-Type': type };
  if (response !== null) headers['Skiff-Response'] = response;
  return new Response(body, { status, headers });
}
