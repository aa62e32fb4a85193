// The transport: sends one call to the shell, by the private "ipc" scheme while the document
// can, and by the message handler once the scheme has failed. The invoke key lives only in
// this closure, so no function's source text shows it.
(function () {
  const osName = __TEMPLATE_os_name__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const channelFetchCommand = __TEMPLATE_channel_fetch_command__;
  const serialize = __RAW_serialize__;

  // Once on, stays on for the rest of the document.
  let schemeFailed = false;

  function schemeAllowed(cmd) {
    // Android only lets the channel fetch use the scheme.
    return !schemeFailed && (osName !== 'android' || cmd === channelFetchCommand);
  }

  function sendByMessage(message) {
    const envelope = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: { ...message.options, customProtocolIpcBlocked: schemeFailed },
      payload: message.payload,
      __SKIFF_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(serialize(envelope).body);
  }

  function readBody(response) {
    switch ((response.headers.get('Content-Type') || '').split(',')[0]) {
      case 'application/json':
        return response.json();
      case 'text/plain':
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  // The four headers the shell reads, set over the caller's own whatever their case. A call
  // without headers of its own (nearly all) sends them as a plain object, which costs a fraction
  // of a Headers object built and set.
  function requestHeaders(message, contentType) {
    const bridgeHeaders = {
      'Content-Type': contentType,
      'Skiff-Callback': String(message.callback),
      'Skiff-Error': String(message.error),
      'Skiff-Invoke-Key': invokeKey,
    };
    const own = message.options && message.options.headers;
    if (!own) {
      return bridgeHeaders;
    }
    const headers = new Headers(own);
    for (const name of Object.keys(bridgeHeaders)) {
      headers.set(name, bridgeHeaders[name]);
    }
    return headers;
  }

  function sendByScheme(message) {
    const { contentType, body } = serialize(message.payload);
    const headers = requestHeaders(message, contentType);

    const url = window.__SKIFF_INTERNALS__.convertFileSrc(message.cmd, 'ipc');
    fetch(url, { method: 'POST', body: body, headers: headers }).then(
      (response) => {
        const id = response.headers.get('Skiff-Response') === 'ok' ? message.callback : message.error;
        // An answer whose body cannot be read still settles the call, as a failure: sending
        // it again by the other path would run the command twice.
        readBody(response).then(
          (data) => window.__SKIFF_INTERNALS__.runCallback(id, data),
          (reason) => window.__SKIFF_INTERNALS__.runCallback(message.error, String(reason)),
        );
      },
      (reason) => {
        // No answer at all: the engine refused the scheme, a content-security policy blocked
        // it, or the connection broke.
        console.warn('IPC custom protocol failed, Skiff will now use the postMessage interface instead', reason);
        schemeFailed = true;
        sendByMessage(message);
      },
    );
  }

  Object.defineProperty(window.__SKIFF_INTERNALS__, 'postMessage', {
    value: function (message) {
      if (schemeAllowed(message.cmd)) {
        sendByScheme(message);
      } else {
        sendByMessage(message);
      }
    },
  });
})();
