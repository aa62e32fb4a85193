// Drag regions: a press on an element marked data-skiff-drag-region moves the window, and a
// double click there toggles maximize. Controls inside a region keep their clicks.
const osName = __TEMPLATE_os_name__;
const attribute = 'data-skiff-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set([
  'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option',
]);

function isClickable(element) {
  if (clickableTags.has(element.tagName)) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') {
    return true;
  }
  return clickableRoles.has(element.getAttribute('role'));
}

// Walks from the innermost element outwards; the first element that decides, decides.
function inDragRegion(event) {
  const path = event.composedPath();
  for (const node of path) {
    if (!(node instanceof HTMLElement)) {
      continue;
    }
    const value = node.getAttribute(attribute);
    if (value === null) {
      if (isClickable(node)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      // A plain region covers the element itself, not its children.
      return node === path[0];
    }
  }
  return false;
}

function invokeWindow(command) {
  window.__SKIFF_INTERNALS__.invoke('plugin:window|' + command);
}

// macOS maximizes on the mouse-up of a double click that did not move, as its title bars do.
let doubleClickPoint = null;

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !inDragRegion(event)) {
    return;
  }
  if (osName === 'macos' && event.detail === 2) {
    doubleClickPoint = { x: event.clientX, y: event.clientY };
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  invokeWindow(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
});

if (osName === 'macos') {
  document.addEventListener('mouseup', function (event) {
    if (event.button !== 0 || event.detail !== 2) {
      return;
    }
    const point = doubleClickPoint;
    doubleClickPoint = null;
    if (
      point !== null &&
      point.x === event.clientX &&
      point.y === event.clientY &&
      inDragRegion(event)
    ) {
      invokeWindow('internal_toggle_maximize');
    }
  });
}
