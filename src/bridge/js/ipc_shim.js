// The page's handle on the web view's script-message handler "ipc": one frozen member that
// hands a text to the shell. The handler is looked up at each call so that the shim stays
// valid whatever order the engine sets up its message handlers in.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) {
      window.webkit.messageHandlers.ipc.postMessage(message);
    },
  }),
});
