// Lets the page's event library drop the callback behind a listener. The registry entry stays,
// and the shell is not told: the library sends "unlisten" for that.
Object.defineProperty(window, '__SKIFF_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: function (event, eventId) {
      const registry = window['__internal_unstable_listeners_object_id__'];
      const listeners = registry === undefined ? undefined : registry[event];
      if (listeners === undefined) {
        return;
      }
      // An id that the entry does not hold throws the engine's TypeError on purpose: the
      // library asked to drop a listener that never existed.
      window.__SKIFF_INTERNALS__.unregisterCallback(listeners[eventId].handlerId);
    },
  },
});
