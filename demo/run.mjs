// Runs the demo: builds the demo variant (build/demo: its workspace is the test host, reached
// through a local proxy, over TLS with a certificate made for it and accepted by no other build),
// serves demo/index.html there from a local server, starts the application and stops the server
// when the application ends. `./scripts/run --demo` runs this (under xvfb-run when there is no
// display).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureBuild } from '../tests/e2e/lib/build.mjs';
import { startTestWorkspace } from '../tests/e2e/lib/workspace.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const page = path.join(here, 'index.html');

const build = await ensureBuild({ preset: 'demo', withDragHelper: false });
const ws = await startTestWorkspace({ build });
// Read on every request, so an edited page shows on the next reload.
ws.server.route('/app/', () => readFileSync(page, 'utf8'));

const { child, exited } = ws.launch({
  env: { NO_AT_BRIDGE: process.env.NO_AT_BRIDGE ?? '1' },
});
child.stderr.pipe(process.stderr);
console.error(`VELTA demo: the workspace ${build.workspaceUrl} is demo/index.html, served locally.`);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => child.kill(signal));
}
const { code, signal } = await exited;
await ws.close();
process.exit(code ?? (signal ? 1 : 0));
