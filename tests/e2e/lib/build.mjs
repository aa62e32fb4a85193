// The gtk build the workspace tests drive: the "e2e" preset (build/e2e) configured with the test
// workspace, the harness's certificate and the address of the harness's proxy.
//
// The proxy address is compiled in, so the proxy listens on a fixed loopback port. The port is
// picked at random (below the kernel's ephemeral range) the first time and kept in
// tests/e2e/.certs/proxy-port; when it is taken at build time another one is picked and the
// build is reconfigured (only the generated settings header changes, so that rebuild is quick).
// Every build step reconfigures: the certificate is embedded at configure time and CMake would
// not notice a new one on its own.
//
// CLI: `node tests/e2e/lib/build.mjs` builds (scripts/e2e runs it before the tests and then sets
// VELTA_E2E_PREBUILT=1, so the test files only read what it left behind). Prints the binary path.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureCertificate, stateDir, workspaceHost } from './certs.mjs';
import { ensureDragHelper } from './drag.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..', '..', '..');

export const workspaceUrl = `https://${workspaceHost}/app/`;
const binaryOf = (preset) => path.join(repoRoot, 'build', preset, 'src', 'app', 'velta-desktop');
export const testBinary = binaryOf('e2e');
// The test build keeps the first names; other variants (the demo) have their own port and state.
const portPath = (preset) => path.join(stateDir, preset === 'e2e' ? 'proxy-port' : `${preset}-proxy-port`);
const buildStatePath = (preset) => path.join(stateDir, `${preset}-build.json`);
// Variants of the test binary that differ only in the window's web data store: `incognito`
// (kept in memory) and `named-store` (a store of its own, named by an identifier).
export const variantBinary = (variant) => `${testBinary}-${variant}`;
const variants = ['incognito', 'named-store'];

export function portIsFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

async function pickPort() {
  for (let i = 0; i < 50; ++i) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    if (await portIsFree(port)) return port;
  }
  throw new Error('found no free loopback port for the test proxy');
}

// The stored proxy port, or a new free one when there is none or it is taken.
async function proxyPort(preset) {
  const file = portPath(preset);
  const stored = existsSync(file) ? Number(readFileSync(file, 'utf8')) : 0;
  if (stored > 0 && (await portIsFree(stored))) return stored;
  const port = await pickPort();
  mkdirSync(stateDir, { recursive: true });
  writeFileSync(file, String(port));
  return port;
}

function step(command, args) {
  return new Promise((resolve, reject) => {
    // Output goes to standard error: the CLI's standard output is the binary path alone.
    const child = spawn(command, args, { cwd: repoRoot, stdio: ['ignore', process.stderr, process.stderr] });
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      if (code === 0) resolve();
      else reject(new Error(`${command} ${args.join(' ')} failed (${signal ?? `exit ${code}`})`));
    });
  });
}

export function readBuildState(preset = 'e2e') {
  try {
    return JSON.parse(readFileSync(buildStatePath(preset), 'utf8'));
  } catch {
    return undefined;
  }
}

const building = new Map();

// Configures and builds the test binary once per process; resolves
// { binary, proxyPort, proxyUrl, certPath, workspaceUrl, fingerprint, dragHelper }.
// With VELTA_E2E_PREBUILT=1 it trusts the state the CLI left and builds nothing.
// `port` forces the proxy port (otherwise the stored or a newly picked one).
export function ensureTestBuild({ port } = {}) {
  return ensureBuild({ preset: 'e2e', port, prebuilt: process.env.VELTA_E2E_PREBUILT === '1' });
}

// The same for any preset made on the test workspace's pattern (the demo's): the workspace on the
// test host, the harness's proxy and certificate compiled in. Resolves as ensureTestBuild.
export function ensureBuild({ preset, port, prebuilt = false, withDragHelper = true }) {
  if (!building.has(preset)) {
    building.set(preset, (async () => {
      const cert = ensureCertificate();
      const helper = async () => (withDragHelper ? { dragHelper: await ensureDragHelper() } : {});
      const stored = readBuildState(preset);
      if (prebuilt && port === undefined) {
        if (!stored || stored.fingerprint !== cert.fingerprint || !existsSync(stored.binary)) {
          throw new Error('VELTA_E2E_PREBUILT is set but the test build is missing or stale: ' +
            'run node tests/e2e/lib/build.mjs');
        }
        return { ...stored, ...(await helper()) };
      }
      const chosen = port ?? (await proxyPort(preset));
      const proxyUrl = `http://127.0.0.1:${chosen}`;
      await step('cmake', [
        '--preset', preset,
        `-DVELTA_WORKSPACE_URL=${workspaceUrl}`,
        `-DVELTA_PROXY_URL=${proxyUrl}`,
        `-DVELTA_TRUSTED_CERT=${cert.certPath}`,
      ]);
      const jobs = process.env.VELTA_E2E_JOBS ?? '2';
      // With what CPack installs besides the program, so the build can be packaged as it is.
      await step('cmake', ['--build', '--preset', preset, '--target', 'velta-desktop', 'velta_icons',
        'velta_mark_bundle', ...(preset === 'e2e' ? variants.map((v) => `velta-desktop-${v}`) : []),
        '-j', jobs]);
      const state = {
        binary: binaryOf(preset), proxyPort: chosen, proxyUrl, certPath: cert.certPath, workspaceUrl,
        fingerprint: cert.fingerprint,
      };
      writeFileSync(buildStatePath(preset), `${JSON.stringify(state, null, 2)}\n`);
      return { ...state, ...(await helper()) };
    })());
  }
  return building.get(preset);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  ensureTestBuild().then(
    (state) => console.log(state.binary),
    (error) => {
      console.error(error.message);
      process.exit(1);
    },
  );
}
