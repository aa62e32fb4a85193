// The page-facing core of the bridge: file URLs, the callback registry and invoke.
(function () {
  const osName = __TEMPLATE_os_name__;
  const httpScheme = __TEMPLATE_http_scheme__;
  const internals = window.__SKIFF_INTERNALS__;

  function define(name, value) {
    Object.defineProperty(internals, name, { value: value });
  }

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    // Engines that cannot serve custom schemes to pages get an http(s) form instead.
    return osName === 'windows' || osName === 'android'
      ? `${httpScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  });

  // Ids are not checked for collisions: at 32 random bits a clash is not worth the lookup.
  // Drawn from the cryptographic source 64 at a time and each handed out once: every call
  // registers two, and one draw into a kept array costs about what one draw of a single value
  // into a new array does.
  const idPool = new Uint32Array(64);
  let idsLeft = 0;
  function randomId() {
    if (idsLeft === 0) {
      window.crypto.getRandomValues(idPool);
      idsLeft = idPool.length;
    }
    idsLeft -= 1;
    return idPool[idsLeft];
  }

  const callbacks = new Map();
  define('callbacks', callbacks);

  define('transformCallback', function transformCallback(callback, once = false) {
    const id = randomId();
    callbacks.set(id, function (data) {
      if (once) {
        internals.unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  });

  define('unregisterCallback', function unregisterCallback(id) {
    callbacks.delete(id);
  });

  define('runCallback', function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      return callback(data);
    }
    console.warn(
      `[SKIFF] Couldn't find callback id ${id}. This can happen when the page is reloaded ` +
        'while the shell is still running an asynchronous operation.',
    );
  });

  // Calls made before the dispatcher exists wait here, in order, until it appears.
  const waiting = [];
  let waiter = null;

  function sendWaiting() {
    if (!('ipc' in internals)) {
      return;
    }
    clearInterval(waiter);
    for (const { message, reject } of waiting.splice(0)) {
      try {
        internals.ipc(message);
      } catch (e) {
        reject(e);
      }
    }
  }

  define('invoke', function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = internals.transformCallback(function (data) {
        resolve(data);
        internals.unregisterCallback(error);
      }, true);
      const error = internals.transformCallback(function (data) {
        reject(data);
        internals.unregisterCallback(callback);
      }, true);

      const message = { cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      if ('ipc' in internals) {
        // A payload that cannot become JSON throws here and rejects the promise.
        internals.ipc(message);
        return;
      }
      waiting.push({ message: message, reject: reject });
      if (waiter === null) {
        waiter = setInterval(sendWaiting, 50);
      }
    });
  });
})();
