// Links meant for a new window (target "_blank", or a Ctrl- or Shift-click) leave the web view:
// web, mail and telephone links go to the user's default application instead.
window.addEventListener('click', function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
    return;
  }
  const anchor = event
    .composedPath()
    .find((node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A');
  if (!anchor || !anchor.href) {
    return;
  }
  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) {
    return;
  }
  let url;
  try {
    url = new URL(anchor.href);
  } catch {
    return;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) {
    return;
  }
  event.preventDefault();
  window.__SKIFF_INTERNALS__.invoke('plugin:opener|open_url', { url: url });
});
