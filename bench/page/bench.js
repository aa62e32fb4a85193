// The measuring page. The same page runs in the shell (which gives it __SKIFF_INTERNALS__) and in
// the engine baseline (which answers raw fetches on `ipc:` and messages posted to `bench`), so
// the page's own work is the same on both sides and only the path in between differs.
//
// The runner serves it twice: at /app/ (scheme figures; it then moves on) and at /app/message
// with a content-security policy that refuses `ipc:` fetches, which sends the shell's calls
// down the message path.
(() => {
  const config = window.__benchConfig;
  const internals = window.__SKIFF_INTERNALS__;
  const hasBaselineHandler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bench);
  // The bisection's `transport` step: the engine baseline with the shell's page scripts, its
  // calls made through their `invoke` on the scheme and on the message path alike.
  const transportStep = window.__benchTransport === true;
  // The engine baseline may carry the shell's page scripts (the runner's bisection), so its own
  // handler, or the transport step's flag, is what tells it.
  const side = hasBaselineHandler || transportStep ? 'engine' : internals ? 'shell' : 'bare';
  const shell = side === 'shell';
  const viaTransport = transportStep && !!internals;
  // Wall-clock time, comparable with the runner's clock (same machine).
  const wallNow = () => performance.timeOrigin + performance.now();
  const loadedAt = { value: 0 };
  addEventListener('load', () => { loadedAt.value = wallNow(); });

  const post = (path, value) =>
    fetch(path, { method: 'POST', body: JSON.stringify(value), headers: { 'Content-Type': 'application/json' } });

  // ---- the two sides' ways of making one call --------------------------------------------------

  const baselineHeaders = (contentType) => ({
    // The headers the shell's transport sends, so the engine does the same CORS work for both.
    'Content-Type': contentType, 'Skiff-Callback': '1', 'Skiff-Error': '2', 'Skiff-Invoke-Key': 'k'.repeat(32),
  });
  const readBaseline = (response) =>
    (response.headers.get('Content-Type') || '').startsWith('application/json') ? response.json() : response.arrayBuffer();

  function echo(payload) {
    if (shell || viaTransport) return internals.invoke('plugin:test|echo', payload);
    const raw = payload instanceof Uint8Array || payload instanceof ArrayBuffer;
    return fetch('ipc://localhost/echo', {
      method: 'POST',
      body: raw ? payload : JSON.stringify(payload),
      headers: baselineHeaders(raw ? 'application/octet-stream' : 'application/json'),
    }).then(readBaseline);
  }

  // The baseline's message path: "ID:JSON" posted, answered by an evaluated __benchAnswer.
  const pending = new Map();
  let nextId = 1;
  window.__benchAnswer = (id, data) => { const resolve = pending.get(id); pending.delete(id); resolve(data); };
  function echoByMessage(payload) {
    if (shell || viaTransport) return internals.invoke('plugin:test|echo', payload);
    return new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      window.webkit.messageHandlers.bench.postMessage(`${id}:${JSON.stringify(payload)}`);
    });
  }

  // The transport's page side, part by part (the transport rows only): the engine page's own
  // call, then with one of `invoke`'s parts added, then `invoke` itself. The engine baseline
  // answers every POST alike, so only the page's work differs between them.
  const rawCall = (payload, body = JSON.stringify(payload)) =>
    fetch('ipc://localhost/echo', { method: 'POST', body, headers: baselineHeaders('application/json') })
      .then(readBaseline);
  const pageParts = {
    fetch: rawCall,
    // The promise and its two one-shot callbacks, the answer routed through the registry.
    callbacks: (payload) => new Promise((resolve, reject) => {
      const callback = internals.transformCallback((data) => {
        resolve(data);
        internals.unregisterCallback(error);
      }, true);
      const error = internals.transformCallback((data) => {
        reject(data);
        internals.unregisterCallback(callback);
      }, true);
      rawCall(payload).then((data) => internals.runCallback(callback, data),
        (reason) => internals.runCallback(error, String(reason)));
    }),
    serialiser: (payload) => rawCall(payload, window.__benchSerialize(payload).body),
    invoke: (payload) => internals.invoke('plugin:test|echo', payload),
  };

  // `count` messages of `size` bytes; resolves the bytes received.
  function stream(count, size) {
    if (shell) {
      return new Promise((resolve, reject) => {
        let received = 0;
        let messages = 0;
        let ended = false;
        const done = () => { if (ended && messages === count) resolve(received); };
        const id = internals.transformCallback((m) => {
          if (m.end) ended = true;
          else { received += new Uint8Array(m.message).length; messages += 1; }
          done();
        }, false);
        internals.invoke('plugin:test|stream', { channel: `__CHANNEL__:${id}`, count, size, raw: true }).catch(reject);
      });
    }
    const fetches = [];
    for (let i = 0; i < count; ++i) {
      fetches.push(fetch(`ipc://localhost/blob/${size}`).then((r) => r.arrayBuffer()).then((b) => b.byteLength));
    }
    return Promise.all(fetches).then((sizes) => sizes.reduce((a, b) => a + b, 0));
  }

  // ---- measurements --------------------------------------------------------------------------

  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  };

  // One call at a time. The engine's clock is coarse, so calls are timed in batches and the
  // figure is the median of the batches' means (µs per call).
  async function oneAtATime(call, payload, { batches, perBatch, warmup }) {
    for (let i = 0; i < warmup; ++i) await call(payload);
    const means = [];
    for (let b = 0; b < batches; ++b) {
      const start = performance.now();
      for (let i = 0; i < perBatch; ++i) await call(payload);
      means.push(((performance.now() - start) * 1000) / perBatch);
    }
    return median(means);
  }

  // `inFlight` callers, each awaiting its own calls; calls per second over `total` calls.
  async function concurrent(call, payload, { inFlight, total, warmup }) {
    for (let i = 0; i < warmup; ++i) await call(payload);
    let left = total;
    const worker = async () => { while (left-- > 0) await call(payload); };
    const start = performance.now();
    await Promise.all(Array.from({ length: inFlight }, worker));
    return total / ((performance.now() - start) / 1000);
  }

  // MiB/s for moving `bytes` by `run`, median over `repeats` runs; `check` guards the answer.
  async function throughput(run, bytes, repeats, check) {
    const rates = [];
    await check(await run()); // warm-up, and a check that the path really moves the bytes
    for (let r = 0; r < repeats; ++r) {
      const start = performance.now();
      await run();
      rates.push(bytes / (1 << 20) / ((performance.now() - start) / 1000));
    }
    return median(rates);
  }

  function jsonOfSize(bytes) {
    const items = [];
    let size = 12;
    for (let i = 0; size < bytes; ++i) {
      const item = { id: i, name: `item ${i}`, done: false };
      size += JSON.stringify(item).length + 1;
      items.push(item);
    }
    return { items };
  }

  function expectSame(sent) {
    return (got) => {
      const want = sent instanceof Uint8Array ? sent.length : JSON.stringify(sent).length;
      const have = got instanceof ArrayBuffer ? got.byteLength : JSON.stringify(got).length;
      if (want !== have) throw new Error(`echo gave ${have} bytes for ${want}`);
    };
  }

  // The calls of one one-at-a-time phase, warm-up included.
  const smallCalls = config.small.batches * config.small.perBatch + config.small.warmup;

  // Where the page got to, for the runner's message when a launch stalls.
  const step = (name) => report('step', name);

  // One-at-a-time calls of one phase (`part_<name>_us`), with the runner reading the processes'
  // CPU around it.
  async function measurePhase(name, call, payload, out) {
    step(`phase ${name}`);
    await post('/__bench/cpu', { mark: 'start', phase: name });
    out[`part_${name}_us`] = await oneAtATime(call, payload, config.small);
    await post('/__bench/cpu', { mark: 'end', phase: name, calls: smallCalls });
  }

  async function schemeSuite() {
    const small = { n: 1 };
    const first = await echo(small).catch((e) => ({ refused: String(e) }));
    if (first.refused) throw new Error(`the small call failed: ${first.refused}`);
    const out = {};
    await post('/__bench/cpu', { mark: 'start' });
    out.small_us = await oneAtATime(echo, small, config.small);
    await post('/__bench/cpu', { mark: 'end', calls: smallCalls });
    // The same calls again in the same document: the call in its steady state, with the
    // document's first calls (the engine's compilers taking up the page's code among them)
    // behind it.
    await measurePhase('warm', echo, small, out);
    if (config.bisect && viaTransport) {
      for (const [name, call] of Object.entries(pageParts)) await measurePhase(name, call, small, out);
    }
    if (config.bisect) {
      // The bisection's figures: small calls (above), JSON payloads, the message path.
      for (const mib of [1, 10]) {
        step(`payloads ${mib} MiB`);
        const json = jsonOfSize(mib << 20);
        const jsonBytes = JSON.stringify(json).length;
        out[`json_${mib}_mibs`] = await throughput(() => echo(json), 2 * jsonBytes, config.repeats[mib], expectSame(json));
      }
      return out;
    }
    step('inflight');
    out.inflight_per_s = await concurrent(echo, small, config.inflight);
    for (const mib of [1, 10]) {
      step(`payloads ${mib} MiB`);
      const bytes = new Uint8Array(mib << 20);
      for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 0xff;
      out[`raw_${mib}_mibs`] = await throughput(() => echo(bytes), 2 * bytes.length, config.repeats[mib], expectSame(bytes));
      const json = jsonOfSize(mib << 20);
      const jsonBytes = JSON.stringify(json).length;
      out[`json_${mib}_mibs`] = await throughput(() => echo(json), 2 * jsonBytes, config.repeats[mib], expectSame(json));
    }
    step('stream');
    const total = config.stream.count * config.stream.size;
    out.stream_mibs = await throughput(() => stream(config.stream.count, config.stream.size), total,
      config.stream.repeats, (got) => { if (got !== total) throw new Error(`stream gave ${got} bytes of ${total}`); });
    return out;
  }

  // The page side of a call, step by step, in the shell's launches: what `invoke` and the
  // transport do around the engine's fetch. Each step is timed over many runs (µs or ms each).
  function timeEach(runs, fn) {
    const start = performance.now();
    for (let i = 0; i < runs; ++i) fn(i);
    return (performance.now() - start) / runs;
  }

  function breakdown() {
    const serialize = window.__benchSerialize;
    const small = { n: 1 };
    const runs = config.breakdown.runs;
    const out = {};
    let sink = 0;
    for (let pass = 0; pass < 2; ++pass) { // the first pass warms the engine's compilers up
      out.ser_small_us = 1000 * timeEach(runs, () => { sink += serialize(small).body.length; });
      out.stringify_small_us = 1000 * timeEach(runs, () => { sink += JSON.stringify(small).length; });
      out.headers_us = 1000 * timeEach(runs, (i) => {
        const headers = new Headers({});
        headers.set('Content-Type', 'application/json');
        headers.set('Skiff-Callback', String(i));
        headers.set('Skiff-Error', String(i + 1));
        headers.set('Skiff-Invoke-Key', 'k'.repeat(32));
        sink += headers.has('Skiff-Error') ? 1 : 0;
      });
      out.headers_object_us = 1000 * timeEach(runs, (i) => {
        const headers = {
          'Content-Type': 'application/json',
          'Skiff-Callback': String(i),
          'Skiff-Error': String(i + 1),
          'Skiff-Invoke-Key': 'k'.repeat(32),
        };
        sink += headers['Skiff-Error'].length;
      });
      out.callbacks_us = 1000 * timeEach(runs, () => {
        const a = internals.transformCallback(() => {}, true);
        const b = internals.transformCallback(() => {}, true);
        internals.unregisterCallback(a);
        internals.unregisterCallback(b);
        sink += a & 1;
      });
    }
    const json = jsonOfSize(1 << 20);
    const text = JSON.stringify(json);
    const big = config.breakdown.bigRuns;
    for (let pass = 0; pass < 2; ++pass) {
      out.ser_1_ms = timeEach(big, () => { sink += serialize(json).body.length; });
      out.stringify_1_ms = timeEach(big, () => { sink += JSON.stringify(json).length; });
      out.parse_1_ms = timeEach(big, () => { sink += JSON.parse(text).items.length; });
    }
    if (sink === 0) throw new Error('the breakdown measured nothing');
    return out;
  }

  async function messageSuite() {
    const small = { n: 1 };
    step('message');
    const first = await echoByMessage(small);
    if (!first || first.n !== 1) throw new Error(`the small message call gave ${JSON.stringify(first)}`);
    const out = { message_us: await oneAtATime(echoByMessage, small, config.small) };
    // Run again, as on the scheme: the call in its steady state, with every process's CPU read
    // around it, so that a gap on this path can be placed in the UI or the web process.
    await measurePhase('message', echoByMessage, small, out);
    return out;
  }

  async function main() {
    if (location.pathname === '/app/message') {
      report('message', { side, ...(await messageSuite()) });
      return;
    }
    if (!loadedAt.value) await new Promise((resolve) => addEventListener('load', resolve));
    // The runner reads the process tree's memory before the figures run; it answers once done.
    await post('/__bench/loaded', { side, loadedAt: loadedAt.value });
    if (side === 'bare') return; // start-up and memory only
    const figures = await schemeSuite();
    if (shell && !config.bisect) {
      step('breakdown');
      Object.assign(figures, breakdown());
    }
    report('scheme', { side, ...figures });
    location.href = '/app/message';
  }

  main().catch((error) => report('failed', { side, error: `${error && error.message || error} (${error && error.stack})` }));
})();
