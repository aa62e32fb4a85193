// Keyboard and wheel zoom. The level is kept here and only ever sent to the shell, never read
// back from it.
(function () {
  const osName = __TEMPLATE_os_name__;
  const step = 0.2;
  const minimum = 0.2;
  const maximum = 10;
  let level = 1;

  function setLevel(next) {
    level = Math.min(Math.max(next, minimum), maximum);
    window.__SKIFF_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level });
  }

  window.addEventListener('keydown', function (event) {
    if (!(osName === 'macos' ? event.metaKey : event.ctrlKey)) {
      return;
    }
    switch (event.key) {
      case '-':
        setLevel(level - step);
        break;
      case '=':
      case '+':
        setLevel(level + step);
        break;
      case '0':
        setLevel(1);
        break;
    }
  });

  window.addEventListener(
    'mousewheel',
    function (event) {
      if (!event.ctrlKey) {
        return;
      }
      event.preventDefault();
      setLevel(event.deltaY < 0 ? level + step : level - step);
    },
    { passive: false },
  );
})();
