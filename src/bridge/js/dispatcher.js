// Hands each call to the transport as the security pattern says. Only the "brownfield" pattern
// exists in this shell: the message goes to the transport unchanged.
(function () {
  Object.defineProperty(window.__SKIFF_INTERNALS__, 'ipc', {
    value: Object.freeze(function ipc(message) {
      const pattern = window.__SKIFF_INTERNALS__.__SKIFF_PATTERN__.pattern;
      if (pattern === 'brownfield') {
        window.__SKIFF_INTERNALS__.postMessage(message);
        return;
      }
      console.error('[SKIFF] unsupported security pattern ' + JSON.stringify(pattern) + '; the call was not sent');
    }),
  });
})();
