// The security pattern the shell runs under, deeply frozen so that page code cannot switch it.
(function () {
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__SKIFF_INTERNALS__, '__SKIFF_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();
