// The benchmark runner: the shell's figures beside the engine's own, measured in the same run.
//
// It builds the end-to-end build of the shell (build/e2e, with the test commands and the test
// workspace) and the bench build (build/bench: the baseline programs and the micro-benchmarks),
// serves the measuring page (page/bench.js) from the end-to-end harness's TLS server behind its
// proxy, and launches, round after round, the shell, the engine baseline and the bare web view,
// each with a fresh HOME. Every launch of the shell and of the engine baseline runs the whole
// page (scheme figures, then the message path); every launch gives a start-up time and the
// memory of its process tree. The table shows medians over the rounds and the shell's ratio to
// its baseline.
//
// Must run under an X display (bench/run wraps it in xvfb-run). Options:
//   --rounds N     launches of each program (default 5)
//   --quick        fewer calls per figure (a smoke run, not for the record)
//   --no-micro     skip the in-process micro-benchmarks
//   --bisect       the bisection instead: the engine baseline with the shell's web view added
//                  one step at a time (baseline/shell_steps.hpp), each step's cost a ratio
//   --only PATTERN the bisection's rows whose names match
//   --callgrind DIR each UI process under callgrind, instrumented over the one-at-a-time small
//                  calls only; one profile per launch in DIR (instructions, not time: see README)
// VELTA_BENCH_SHELL=path measures another build of the shell instead of build/e2e's; it must be
// configured with the same workspace, proxy and certificate settings (see README.md).
// VELTA_BENCH_BEFORE=path adds such a build as a fourth program, launched in the same rounds,
// and a table of the shell against it: a change's cost measured under the same load (with
// --bisect, a last row "before").
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureTestBuild } from '../tests/e2e/lib/build.mjs';
import { launchBinary, sleep, startWindowManager, stopWindowManager } from '../tests/e2e/lib/desktop.mjs';
import { startTestWorkspace } from '../tests/e2e/lib/workspace.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..');
const benchBuild = path.join(repoRoot, 'build', 'bench');
const microPrograms = ['velta-bench-bridge', 'velta-bench-json', 'velta-bench-url', 'velta-bench-urlpattern'];

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const quick = argv.includes('--quick');
const rounds = Number(option('--rounds', quick ? 2 : 5));
const bisect = argv.includes('--bisect');
// The bisection's rows to run, by a pattern on their names (all when absent).
const only = option('--only') ? new RegExp(option('--only')) : null;
// Where callgrind's profiles go (absent: no profiling).
const callgrindDir = option('--callgrind') ? path.resolve(option('--callgrind')) : null;
const withMicro = !argv.includes('--no-micro') && !bisect && !callgrindDir;

const pageConfig = quick
  ? { small: { batches: 5, perBatch: 50, warmup: 20 }, inflight: { inFlight: 16, total: 500, warmup: 20 },
      repeats: { 1: 2, 10: 1 }, stream: { count: 16, size: 1 << 20, repeats: 1 }, breakdown: { runs: 2000, bigRuns: 2 } }
  : { small: { batches: 20, perBatch: 100, warmup: 200 }, inflight: { inFlight: 16, total: 4000, warmup: 100 },
      repeats: { 1: 7, 10: 3 }, stream: { count: 64, size: 1 << 20, repeats: 3 },
      breakdown: { runs: 20000, bigRuns: 5 } };
if (bisect) pageConfig.bisect = true;

// The bisection's steps, added one after the other to the engine baseline in the shell's own
// set-up order (see baseline/shell_steps.hpp), then the last one varied: the world's messages
// answered through their reply.
const bisectSteps = ['data', 'spelling', 'content', 'scripts', 'world', 'permissions', 'handlers'];

// Memory after the load: the least of `pssSamples` samples, `pssSampleGapMs` apart, the first
// `pssSettleMs` after the load.
const pssSettleMs = quick ? 1000 : 3000;
const pssSamples = quick ? 2 : 5;
const pssSampleGapMs = 500;

// Launches that do not finish within this are killed and counted as failed (under callgrind
// everything runs tens of times slower).
const launchTimeoutMs = callgrindDir ? 1200000 : 120000;

function step(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: repoRoot, stdio: ['ignore', process.stderr, process.stderr] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${command} ${args.join(' ')} failed`))));
  });
}

function capture(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: repoRoot, stdio: ['ignore', 'pipe', process.stderr] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`${command} failed`))));
  });
}

async function buildBench() {
  await step('cmake', ['-S', repoRoot, '-B', benchBuild, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    '-DVELTA_BUILD_TESTS=OFF', '-DVELTA_BUILD_BENCH=ON', '-DVELTA_TEST_COMMANDS=ON']);
  await step('cmake', ['--build', benchBuild, '-j', process.env.VELTA_BENCH_JOBS ?? '2', '--target',
    'velta-bench-engine', 'velta-bench-bare', ...(withMicro ? microPrograms : [])]);
}

// ---- the process tree: memory and CPU ---------------------------------------------------------

function childrenOf() {
  const map = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(name));
    } catch { /* gone meanwhile */ }
  }
  return map;
}

function processTree(root) {
  const children = childrenOf();
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return out;
}

// Proportional set size of the whole tree (the UI process, the web and network processes and
// the sandbox's helpers), in MiB.
function treePss(root) {
  let kib = 0;
  for (const pid of processTree(root)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch { /* gone meanwhile */ }
  }
  return kib / 1024;
}

// Per process and thread name ("WebKitWebProces/ReceiveQueue"; the UI process is "ui"), the CPU
// time (ns, the scheduler's own counters, finer than ticks) and context switches of the threads
// of a process tree.
function treeThreadStats(root) {
  const stats = {};
  for (const pid of processTree(root)) {
    let process = 'ui';
    if (pid !== root) {
      try {
        process = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      } catch { continue; }
    }
    threadStats(pid, process, stats);
  }
  return stats;
}

function threadStats(pid, process, stats) {
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const dir = `/proc/${pid}/task/${tid}`;
        const thread = Number(tid) === pid ? 'main' : readFileSync(`${dir}/comm`, 'utf8').trim();
        const name = `${process}/${thread}`;
        const status = readFileSync(`${dir}/status`, 'utf8');
        const field = (key) => Number(new RegExp(`^${key}:\\s*(\\d+)`, 'm').exec(status)?.[1] ?? 0);
        const entry = (stats[name] ??= { ns: 0, switches: 0 });
        entry.ns += Number(readFileSync(`${dir}/schedstat`, 'utf8').split(' ')[0]);
        entry.switches += field('voluntary_ctxt_switches') + field('nonvoluntary_ctxt_switches');
      } catch { /* thread gone */ }
    }
  } catch { /* process gone */ }
}

// CPU time (µs) and context switches per call of each thread that ran between two readings.
function threadsPerCall(start, end, calls) {
  const out = {};
  for (const [name, now] of Object.entries(end)) {
    const before = start[name] ?? { ns: 0, switches: 0 };
    if (now.ns === before.ns) continue;
    out[name] = { us: (now.ns - before.ns) / 1000 / calls, switches: (now.switches - before.switches) / calls };
  }
  return out;
}

// ---- one launch ---------------------------------------------------------------------------------

function benchPage(pagePath) {
  const script = readFileSync(path.join(here, 'page', 'bench.js'), 'utf8');
  // The transport's own payload serialiser, so that the breakdown times the code the shell runs.
  const serializer = readFileSync(path.join(repoRoot, 'src', 'bridge', 'js', 'serialize.js'), 'utf8');
  return `<!doctype html><html><head><meta charset="utf-8"><title>bench ${pagePath}</title>
<script src="/__harness.js"></script>
<script>window.__benchConfig = ${JSON.stringify(pageConfig)};
window.__benchSerialize = (${serializer});</script></head>
<body><script>${script}</script></body></html>`;
}

let current = null; // the launch the server's bench routes belong to
// One HOME for the whole run. The first program to start on the display starts the
// accessibility bus, whose socket lives under its HOME and whose address the display keeps;
// a later program's sandbox fails to start when that folder is gone.
const runHome = mkdtempSync(path.join(os.tmpdir(), 'velta-bench-home-'));

function installRoutes(server) {
  server.route('/app/', benchPage('/app/'));
  server.route('/app/message', {
    status: 200,
    headers: {
      'content-type': 'text/html; charset=utf-8',
      // Refuses `ipc:` fetches: the shell's transport then falls back to the message path.
      'content-security-policy': "connect-src 'self'",
    },
    body: benchPage('/app/message'),
  });
  server.route('/__bench/loaded', async (req, res, { body }) => {
    const launch = current;
    const { loadedAt } = JSON.parse(body.toString('utf8'));
    launch.startupMs = loadedAt - launch.spawnedAt;
    // The tree's memory moves for a few seconds after the load (the web process's caches, the
    // sandbox's helpers): let it settle, then keep the least of several samples.
    await sleep(pssSettleMs);
    let least = Infinity;
    for (let i = 0; i < pssSamples; ++i) {
      if (i) await sleep(pssSampleGapMs);
      least = Math.min(least, treePss(launch.child.pid));
    }
    launch.pssMiB = least;
    return { status: 204 };
  });
  server.route('/__bench/cpu', (req, res, { body }) => {
    const launch = current;
    const { mark, calls, phase } = JSON.parse(body.toString('utf8'));
    if (callgrindDir && !phase) {
      // Instruments the UI process over the first phase only, then writes its profile.
      const control = (...args) => execFileSync('callgrind_control', [...args, String(launch.child.pid)],
        { stdio: 'ignore' });
      if (mark === 'start') {
        control('--zero');
        control('--instr=on');
      } else {
        control('--instr=off');
        control(`--dump=${calls} calls`);
      }
    }
    const threads = treeThreadStats(launch.child.pid);
    if (mark === 'start') {
      launch.threadsStart = threads;
      return { status: 204 };
    }
    const perCall = threadsPerCall(launch.threadsStart, threads, calls);
    delete launch.threadsStart;
    const sum = (keep) => Object.entries(perCall).filter(([name]) => keep(name)).reduce((total, [, t]) => total + t.us, 0);
    const ui = (name) => name.startsWith('ui/');
    if (phase) {
      // A later phase of small calls (run again; the transport rows' parts of the page side),
      // kept apart from the first phase's figures.
      launch[`part_${phase}_webmain_us`] = sum((name) => name === 'WebKitWebProces/main');
      launch[`part_${phase}_web_us`] = sum((name) => name.startsWith('WebKitWebProces/'));
      launch[`part_${phase}_ui_us`] = sum(ui);
    } else {
      launch.threadsPerCall = perCall;
      // The UI process's CPU per call: its threads' together.
      launch.cpuPerCallUs = sum(ui);
    }
    return { status: 204 };
  });
}

async function launchOnce(ws, program, binary, args, round) {
  const launch = { program, spawnedAt: 0, child: null };
  const bareView = program === 'bare';
  current = launch;
  ws.server.clear();
  launch.spawnedAt = performance.timeOrigin + performance.now();
  const profiled = callgrindDir && !bareView;
  const slug = `${program.replace(/[^a-z]+/gi, '-').replace(/^-|-$/g, '')}-round${round + 1}`;
  const { child, exited } = profiled
    ? launchBinary(execFileSync('which', ['valgrind'], { encoding: 'utf8' }).trim(), {
      args: ['--tool=callgrind', '--instr-atstart=no', `--callgrind-out-file=${path.join(callgrindDir, slug)}.%p`,
        binary, ...args],
      env: { HOME: runHome },
    })
    : launchBinary(binary, { args, env: { HOME: runHome } });
  launch.child = child;
  const stop = async () => {
    child.kill('SIGKILL');
    await exited;
  };
  try {
    const timeoutMs = launchTimeoutMs;
    const failed = ws.server.result('failed', { timeoutMs }).then(
      (f) => { throw new Error(f.error); },
      () => { throw new Error(`no figures within ${timeoutMs / 1000} s`); });
    failed.catch(() => {});
    if (bareView) {
      // The bare view has no scheme: the page's first request after the load marks it loaded.
      await Promise.race([ws.server.waitForRequest((r) => r.path === '/__bench/loaded', { timeoutMs }), failed]);
      while (launch.pssMiB === undefined) await sleep(50);
      return launch;
    }
    const scheme = await Promise.race([ws.server.result('scheme', { timeoutMs }), failed]);
    const message = await Promise.race([ws.server.result('message', { timeoutMs }), failed]);
    Object.assign(launch, scheme, message);
    return launch;
  } catch (error) {
    const steps = ws.server.resultsFor('step');
    child.kill('SIGKILL');
    const { stderr } = await exited;
    throw new Error(`${program}: ${error.message} (last step: ${steps.at(-1) ?? 'none'}; ` +
      `requests: ${ws.server.requests.map((r) => r.path).slice(-5).join(' ')})\n${stderr.slice(-2000)}`);
  } finally {
    await stop();
  }
}

// ---- the table ------------------------------------------------------------------------------------

const median = (values) => {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return NaN;
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};
const fmt = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : 'n/a');
const finite = (values) => values.filter((x) => Number.isFinite(x));

// [label, field, baseline program, unit, better: 'lower' | 'higher', target ratio]
const rows = [
  ['small call, one at a time (scheme)', 'small_us', 'engine', 'µs', 'lower', 1.05],
  ['the same, run again (warm)', 'part_warm_us', 'engine', 'µs', 'lower', null],
  ['small calls, 16 in flight (scheme)', 'inflight_per_s', 'engine', 'calls/s', 'higher', 1.05],
  ['echo 1 MiB raw', 'raw_1_mibs', 'engine', 'MiB/s', 'higher', 1 / 0.8],
  ['echo 10 MiB raw', 'raw_10_mibs', 'engine', 'MiB/s', 'higher', 1 / 0.8],
  ['echo 1 MiB JSON', 'json_1_mibs', 'engine', 'MiB/s', 'higher', 1.2],
  ['echo 10 MiB JSON', 'json_10_mibs', 'engine', 'MiB/s', 'higher', 1.2],
  ['channel, 64 MiB in 1 MiB messages', 'stream_mibs', 'engine', 'MiB/s', 'higher', 1 / 0.8],
  ['small call, message path', 'message_us', 'engine', 'µs', 'lower', 1.05],
  ['the same, run again (warm)', 'part_message_us', 'engine', 'µs', 'lower', null],
  ['UI-process CPU per small call', 'cpuPerCallUs', 'engine', 'µs', 'lower', null],
  ['start-up to first load finished', 'startupMs', 'bare', 'ms', 'lower', 1.05],
  ['process tree PSS after load', 'pssMiB', 'bare', 'MiB', 'lower', 1.05],
];

// The shell page's own steps, timed in the shell's launches (see bench.js, `breakdown`).
const breakdownRows = [
  ['serialise {"n":1} with the transport\'s serialiser', 'ser_small_us', 'µs'],
  ['JSON.stringify {"n":1}', 'stringify_small_us', 'µs'],
  ['request headers: new Headers and four set calls', 'headers_us', 'µs'],
  ['request headers as a plain object', 'headers_object_us', 'µs'],
  ['two callbacks registered and removed', 'callbacks_us', 'µs'],
  ['serialise 1 MiB JSON with the transport\'s serialiser', 'ser_1_ms', 'ms'],
  ['JSON.stringify 1 MiB JSON', 'stringify_1_ms', 'ms'],
  ['JSON.parse 1 MiB JSON', 'parse_1_ms', 'ms'],
];

// "median (min–max)" of one program's figure over the rounds.
function spread(values, digits) {
  const v = finite(values);
  if (!v.length) return 'n/a';
  return `${fmt(median(v), digits)} (${fmt(Math.min(...v), digits)}–${fmt(Math.max(...v), digits)})`;
}

function table(launches) {
  const of = (program, field) => launches.filter((l) => l.program === program).map((l) => l[field]);
  const by = (program, field) => median(of(program, field));
  const lines = [
    '| figure | shell: median (min–max) | baseline: median (min–max) | unit | ratio (cost, shell/baseline) | target | met |',
    '| --- | ---: | ---: | --- | ---: | ---: | --- |',
  ];
  for (const [label, field, baseline, unit, better, target] of rows) {
    const s = by('shell', field);
    const b = by(baseline, field);
    // Ratios are costs: above 1 means the shell is slower, bigger or does less per second.
    const ratio = better === 'lower' ? s / b : b / s;
    const met = target === null || !Number.isFinite(ratio) ? '' : ratio <= target ? 'yes' : 'no';
    const digits = unit === 'calls/s' ? 0 : 1;
    lines.push(`| ${label} | ${spread(of('shell', field), digits)} | ${spread(of(baseline, field), digits)} ` +
      `(${baseline}) | ${unit} | ${fmt(ratio, 2)} | ${target === null ? '' : `≤ ${fmt(target, 2)}`} | ${met} |`);
  }
  const shellCpu = by('shell', 'cpuPerCallUs') - by('engine', 'cpuPerCallUs');
  lines.push('', `Shell CPU per small call outside the engine (UI-process CPU, shell minus engine): ${fmt(shellCpu, 1)} µs`);
  // With an earlier build in the run, its launches time the same steps beside the shell's.
  const before = launches.some((l) => l.program === 'before');
  lines.push('', `| page step (shell launches) | median (min–max) | unit |${before ? ' before | shell/before |' : ''}`,
    `| --- | ---: | --- |${before ? ' ---: | ---: |' : ''}`);
  for (const [label, field, unit] of breakdownRows) {
    const digits = unit === 'µs' ? 2 : 1;
    const also = before
      ? ` ${spread(of('before', field), digits)} | ${fmt(by('shell', field) / by('before', field), 2)} |` : '';
    lines.push(`| ${label} | ${spread(of('shell', field), digits)} | ${unit} |${also}`);
  }
  return lines.join('\n');
}

// The shell against an earlier build of it, figure by figure, from the same rounds.
function beforeTable(launches) {
  const of = (program, field) => launches.filter((l) => l.program === program).map((l) => l[field]);
  const lines = [
    '| figure | before: median (min–max) | shell: median (min–max) | unit | ratio (cost, shell/before) |',
    '| --- | ---: | ---: | --- | ---: |',
  ];
  for (const [label, field, , unit, better] of rows) {
    const s = median(of('shell', field));
    const b = median(of('before', field));
    const ratio = better === 'lower' ? s / b : b / s;
    const digits = unit === 'calls/s' ? 0 : 1;
    lines.push(`| ${label} | ${spread(of('before', field), digits)} | ${spread(of('shell', field), digits)} ` +
      `| ${unit} | ${fmt(ratio, 2)} |`);
  }
  return lines.join('\n');
}

// The bisection: per figure, each program's median and spread, what its step cost against the
// row it adds to (the ratio of the two medians, and the median of each round's own ratio, which
// a change in the machine's load during the run moves less: neighbouring rows run close together
// in a round), and where it stands against the engine (start-up and memory: the bare view).
const bisectFigures = [
  ['small call, one at a time (scheme)', 'small_us', 'engine', 'µs', 'lower'],
  ['small call, message path', 'message_us', 'engine', 'µs', 'lower'],
  ['UI-process CPU per small call', 'cpuPerCallUs', 'engine', 'µs', 'lower'],
  ['small call, one at a time, run again (warm)', 'part_warm_us', 'engine', 'µs', 'lower'],
  ['small call, message path, run again (warm)', 'part_message_us', 'engine', 'µs', 'lower'],
  ['web process main thread CPU per small call, run again', 'part_warm_webmain_us', 'engine', 'µs', 'lower'],
  ['UI-process CPU per small call, run again', 'part_warm_ui_us', 'engine', 'µs', 'lower'],
  ['web process main thread CPU per message call, run again', 'part_message_webmain_us', 'engine', 'µs', 'lower'],
  ['web process CPU per message call, run again', 'part_message_web_us', 'engine', 'µs', 'lower'],
  ['UI-process CPU per message call, run again', 'part_message_ui_us', 'engine', 'µs', 'lower'],
  ['echo 1 MiB JSON', 'json_1_mibs', 'engine', 'MiB/s', 'higher'],
  ['echo 10 MiB JSON', 'json_10_mibs', 'engine', 'MiB/s', 'higher'],
  ['start-up to first load finished', 'startupMs', 'bare', 'ms', 'lower'],
  ['process tree PSS after load', 'pssMiB', 'bare', 'MiB', 'lower'],
];

function bisectTables(launches, programs) {
  const of = (program, field) => launches.filter((l) => l.program === program).map((l) => l[field]);
  const cost = (better, s, b) => (better === 'lower' ? s / b : b / s);
  const paired = (program, against, field, better) => finite(launches
    .filter((l) => l.program === program)
    .map((l) => cost(better, l[field], launches.find((o) => o.program === against && o.round === l.round)?.[field])));
  const out = [];
  for (const [label, field, base, unit, better] of bisectFigures) {
    out.push(`${label} (${unit})`, '',
      `| program | median (min–max) | step's cost (against) | step's cost, paired by round | against ${base} |`,
      '| --- | ---: | ---: | ---: | ---: |');
    for (const { program, against } of programs) {
      const values = finite(of(program, field));
      if (!values.length) continue;
      const m = median(values);
      const before = against ? median(of(against, field)) : NaN;
      const step = Number.isFinite(before) ? `${fmt(cost(better, m, before), 2)} (${against})` : '';
      const ratios = against ? paired(program, against, field, better) : [];
      const byRound = ratios.length ? spread(ratios, 2) : '';
      out.push(`| ${program} | ${spread(values, 1)} | ${step} | ${byRound} | ` +
        `${fmt(cost(better, m, median(of(base, field))), 2)} |`);
    }
    out.push('');
  }
  out.push(threadTable(launches, programs.map((p) => p.program)));
  out.push(partsTable(launches, programs.map((p) => p.program)));
  return out.join('\n');
}

// The transport's page side, part by part, in the programs that ran it: per call, the page's
// time, the web process's main thread and whole process, and the UI process; medians over the
// rounds, and each part's cost over the plain fetch paired by round.
const pageParts = [
  ['the engine page\'s own fetch', 'fetch'],
  ['+ the promise and two callbacks', 'callbacks'],
  ['+ the transport\'s serialiser', 'serialiser'],
  ['invoke, the whole transport', 'invoke'],
];

function partsTable(launches, programs) {
  const out = [];
  for (const program of programs) {
    const runs = launches.filter((l) => l.program === program && Number.isFinite(l.part_fetch_us));
    if (!runs.length) continue;
    out.push('', `The page side, part by part: ${program} (µs per call)`, '',
      '| part | page, median (min–max) | over the fetch, paired | web main thread | web process | UI process |',
      '| --- | ---: | ---: | ---: | ---: | ---: |');
    for (const [label, part] of pageParts) {
      const of = (field) => runs.map((l) => l[`part_${part}_${field}`]);
      const over = finite(runs.map((l) => l[`part_${part}_us`] / l.part_fetch_us));
      out.push(`| ${label} | ${spread(of('us'), 1)} | ${part === 'fetch' ? '' : spread(over, 2)} | ` +
        `${fmt(median(of('webmain_us')), 1)} | ${fmt(median(of('web_us')), 1)} | ${fmt(median(of('ui_us')), 1)} |`);
    }
  }
  return out.join('\n');
}

// CPU per small call by process and thread (the main thread is "main"), medians over the rounds:
// the threads that took at least 5 µs per call in some program.
function threadTable(launches, programs) {
  const shown = programs.filter((program) => launches.some((l) => l.program === program && l.threadsPerCall));
  const names = new Set(shown.flatMap((program) => launches.filter((l) => l.program === program)
    .flatMap((l) => Object.keys(l.threadsPerCall ?? {}))));
  const cell = (program, name) => median(launches.filter((l) => l.program === program)
    .map((l) => l.threadsPerCall?.[name]?.us ?? 0));
  const kept = [...names].sort().filter((name) => shown.some((program) => cell(program, name) >= 5));
  const out = ['CPU per small call by process and thread (µs; UI process "ui")', '',
    `| program | ${kept.join(' | ')} |`, `| --- |${' ---: |'.repeat(kept.length)}`];
  for (const program of shown) {
    out.push(`| ${program} | ${kept.map((name) => fmt(cell(program, name), 1)).join(' | ')} |`);
  }
  return out.join('\n');
}

async function micro() {
  const benchmarks = [];
  for (const program of microPrograms) {
    const out = await capture(path.join(benchBuild, 'bench', program),
      ['--benchmark_format=json', `--benchmark_min_time=${quick ? '0.05' : '0.3'}`]);
    benchmarks.push(...JSON.parse(out).benchmarks);
  }
  const lines = ['| micro-benchmark | time per iteration | throughput |', '| --- | ---: | ---: |'];
  for (const b of benchmarks) {
    if (b.error_occurred) {
      lines.push(`| ${b.name} | skipped: ${b.error_message} | |`);
      continue;
    }
    const ns = b.real_time * { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
    const rate = b.bytes_per_second ? `${fmt(b.bytes_per_second / (1 << 20), 0)} MiB/s` : '';
    lines.push(`| ${b.name} | ${ns < 1e4 ? `${fmt(ns, 0)} ns` : `${fmt(ns / 1e3, 1)} µs`} | ${rate} |`);
  }
  return lines.join('\n');
}

async function main() {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run bench/run, which starts xvfb-run');
  const build = await ensureTestBuild();
  await buildBench();
  const engine = path.join(benchBuild, 'bench', 'velta-bench-engine');
  const bare = path.join(benchBuild, 'bench', 'velta-bench-bare');
  const shellBinary = process.env.VELTA_BENCH_SHELL ?? build.binary;
  const beforeBinary = process.env.VELTA_BENCH_BEFORE;
  const baselineArgs = [build.workspaceUrl, build.proxyUrl, build.certPath];

  // The bisection's programs, each with the row whose cost its step adds to.
  const bisectPrograms = [
    { program: 'bare', binary: bare, args: baselineArgs },
    { program: 'engine', binary: engine, args: baselineArgs, against: 'bare' },
    ...bisectSteps.map((name, i) => ({
      program: `+ ${name}`, binary: engine, args: [...baselineArgs, bisectSteps.slice(0, i + 1).join(',')],
      against: i ? `+ ${bisectSteps[i - 1]}` : 'engine',
    })),
    { program: '+ handlers, answers by reply', binary: engine,
      args: [...baselineArgs, [...bisectSteps, 'reply'].join(',')], against: `+ ${bisectSteps.at(-1)}` },
    { program: '+ handlers, calls by the transport', binary: engine,
      args: [...baselineArgs, [...bisectSteps, 'transport'].join(',')], against: `+ ${bisectSteps.at(-1)}` },
    { program: '+ transport, the shell\'s answer headers', binary: engine,
      args: [...baselineArgs, [...bisectSteps, 'transport', 'answers'].join(',')],
      against: '+ handlers, calls by the transport' },
    { program: 'shell', binary: shellBinary, args: [], against: '+ handlers, calls by the transport' },
    ...(beforeBinary
      ? [{ program: 'before', binary: beforeBinary, args: [], against: '+ handlers, calls by the transport' }]
      : []),
  ];

  if (callgrindDir) mkdirSync(callgrindDir, { recursive: true });
  await startWindowManager();
  const ws = await startTestWorkspace();
  installRoutes(ws.server);
  const launches = [];
  const started = Date.now();
  try {
    for (let round = 0; round < rounds; ++round) {
      // Alternated, and the order turned each round, so that drift in the machine's load
      // falls on every program alike.
      const order = bisect
        ? bisectPrograms.filter((p) => !only || only.test(p.program)).map((p) => [p.program, p.binary, p.args])
        : [['shell', shellBinary, []], ['engine', engine, baselineArgs], ['bare', bare, baselineArgs],
          ...(beforeBinary ? [['before', beforeBinary, []]] : [])];
      if (round % 2) order.reverse();
      for (const [program, binary, args] of order) {
        const launch = await launchOnce(ws, program, binary, args, round);
        const { child, ...figures } = launch;
        launches.push({ ...figures, round });
        console.error(`round ${round + 1}/${rounds} ${program}: ${JSON.stringify(figures, (k, v) =>
          (typeof v === 'number' ? Number(v.toFixed(1)) : v))}`);
      }
    }
  } finally {
    await ws.close();
    stopWindowManager();
    rmSync(runHome, { recursive: true, force: true });
  }

  console.log(`\nVELTA benchmarks: ${rounds} rounds, medians and spreads over rounds (${((Date.now() - started) / 1000).toFixed(0)} s)`);
  console.log(`Machine: ${os.cpus()[0]?.model ?? 'unknown CPU'}, ${os.cpus().length} cores, ` +
    `${(os.totalmem() / 2 ** 30).toFixed(1)} GiB, ${os.type()} ${os.release()}`);
  console.log(`Shell: ${shellBinary}`);
  console.log('Small calls use plugin:test|echo with {"n":1}.\n');
  if (bisect) {
    console.log(bisectTables(launches, bisectPrograms));
    return;
  }
  console.log(table(launches));
  if (beforeBinary) {
    console.log(`\nBefore: ${beforeBinary}\n`);
    console.log(beforeTable(launches));
  }
  if (withMicro) {
    console.log(`\n${await micro()}`);
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exit(1);
});
