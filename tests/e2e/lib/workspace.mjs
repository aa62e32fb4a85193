// One fixture for tests of the web view: the test build, the local workspace server and the
// proxy on the port the build was compiled with, and a launcher for the shell.
import { ensureTestBuild } from './build.mjs';
import { startWorkspaceServer } from './workspace-server.mjs';
import { TestProxy } from './proxy.mjs';
import { launchBinary, sleep } from './desktop.mjs';

// Resolves { build, server, proxy, launch(options), close() }. The proxy's port is fixed by the
// build; when it is still held (a previous test file's proxy closing, another run in the same
// checkout) this waits for it for up to `portWaitMs` before failing.
// `proxyOptions` go to the TestProxy (hosts, httpsPorts, httpPorts). `build` is the build to
// serve (the test build unless given; the demo passes its own).
export async function startTestWorkspace({
  plainHttp = false, portWaitMs = 20000, proxyOptions = {}, build: given,
} = {}) {
  const build = given ?? (await ensureTestBuild());
  const server = await startWorkspaceServer({ plainHttp });
  const proxy = new TestProxy({ tlsPort: server.httpsPort, httpPort: server.httpPort, ...proxyOptions });
  const deadline = Date.now() + portWaitMs;
  for (;;) {
    try {
      await proxy.listen(build.proxyPort);
      break;
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || Date.now() > deadline) {
        await server.close();
        throw new Error(`the test proxy cannot listen on ${build.proxyUrl} (${error.code}); ` +
          'another end-to-end run may hold it, or rebuild with node tests/e2e/lib/build.mjs ' +
          'to pick another port');
      }
      await sleep(250);
    }
  }
  return {
    build,
    server,
    proxy,
    // Starts the test build; resolves as launchBinary does ({ child, exited }). Results an
    // earlier shell still had in flight are not recorded from here on.
    launch: (options) => {
      server.startSession();
      return launchBinary(build.binary, options);
    },
    async close() {
      await proxy.close();
      await server.close();
    },
  };
}
