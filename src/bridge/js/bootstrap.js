// Marks the document as running inside the shell and creates the bridge object that the
// following scripts fill in. An object that already exists is kept as it is.
Object.defineProperty(window, 'isSkiff', { value: true });

if (!('__SKIFF_INTERNALS__' in window)) {
  Object.defineProperty(window, '__SKIFF_INTERNALS__', { value: { plugins: {} } });
}
