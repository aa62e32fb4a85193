// The event delivery function: the shell's emission scripts call it with the event data and the
// ids of the listeners that should receive it.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (eventData, ids) {
    const registry = window['__internal_unstable_listeners_object_id__'];
    const listeners = registry === undefined ? undefined : registry[eventData.event];
    if (listeners === undefined) {
      return;
    }
    for (const id of ids) {
      const listener = listeners[id];
      if (listener !== undefined) {
        // Every listener gets the same object, its id rewritten before each call.
        eventData.id = id;
        window.__SKIFF_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  },
});
