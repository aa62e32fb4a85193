// The path separator and list delimiter of the platform the shell runs on.
Object.defineProperty(window.__SKIFF_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }),
});
