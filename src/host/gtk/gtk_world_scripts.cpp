#include "host/gtk/gtk_world_scripts.hpp"

#include <string>

namespace velta::host::gtk::detail {

// Main world, top frame: the message-handler object the page's scripts post to. It hands the
// message to the shell's world by a synchronous DOM event.
std::string main_world_handler_script(const std::string& handler) {
    return "(() => {\n"
           "  const target = document;\n"
           "  const dispatch = EventTarget.prototype.dispatchEvent;\n"
           "  const Event = CustomEvent;\n"
           "  const post = (body) => { dispatch.call(target, new Event('" +
           std::string(message_event) +
           "', { detail: typeof body === 'string' ? body : null })); };\n"
           "  const handler = Object.freeze({ postMessage: post });\n"
           "  const handlers = Object.freeze({ " +
           handler +
           ": handler });\n"
           "  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: "
           "handlers }) });\n"
           "})();";
}

// The shell's world, top frame: forwards each message with the document's address and origin,
// and the text's length in UTF-16 units, which tells whether its conversion to UTF-8 was whole.
std::string bridge_world_script(const std::string& handler) {
    return "(() => {\n"
           "  const handler = window.webkit.messageHandlers." +
           handler +
           ";\n"
           "  document.addEventListener('" +
           std::string(message_event) +
           "', (event) => {\n"
           "    const body = typeof event.detail === 'string' ? event.detail : null;\n"
           "    handler.postMessage({ url: document.URL, origin: location.origin, body: body,\n"
           "                          length: body === null ? 0 : body.length });\n"
           "  }, true);\n"
           "})();";
}

// Main world, every frame, before the page's scripts: the calls that make the engine ask for a
// permission say so, before and after, by a synchronous DOM event on their own document. The
// engine asks, if it asks at all, inside the call (a clipboard read or a notification request
// waits for the answer; a query is sent on before the call returns), so its question reaches
// the shell between the two words. A page that goes around these wrappers only keeps its own
// document from being recognised, and is refused. What the script uses is taken before any page
// script runs.
std::string main_world_asking_script() {
    return "(() => {\n"
           "  const target = document;\n"
           "  const dispatch = EventTarget.prototype.dispatchEvent;\n"
           "  const Event = CustomEvent;\n"
           "  const apply = Reflect.apply;\n"
           "  const define = Object.defineProperty;\n"
           "  const tell = (ask) => apply(dispatch, target, [new Event('" +
           std::string(asking_event) +
           "', { detail: ask })]);\n"
           "  const wrap = (holder, name, ask) => {\n"
           "    const original = holder ? holder[name] : undefined;\n"
           "    if (typeof original !== 'function') return;\n"
           "    const asking = { [name](...args) {\n"
           "      tell(ask);\n"
           "      try { return apply(original, this, args); } finally { tell(''); }\n"
           "    } }[name];\n"
           "    define(holder, name, { value: asking });\n"
           "  };\n"
           "  const clipboard = window.Clipboard ? Clipboard.prototype : undefined;\n"
           "  wrap(clipboard, 'read', 'clipboard');\n"
           "  wrap(clipboard, 'readText', 'clipboard');\n"
           "  wrap(window.Notification, 'requestPermission', 'notifications');\n"
           "  wrap(window.Permissions ? Permissions.prototype : undefined, 'query', 'query');\n"
           "})();";
}

// The shell's world, every frame: passes each word on with the origin of the document it was
// said in, which the page cannot change in this world. The document's origin, not its
// address's: a frame that a script made (about:blank) has its parent's origin, where
// location.origin says "null".
std::string world_asking_script() {
    return "(() => {\n"
           "  const handler = window.webkit.messageHandlers." +
           std::string(asking_handler) +
           ";\n"
           "  document.addEventListener('" +
           std::string(asking_event) +
           "', (event) => {\n"
           "    const ask = typeof event.detail === 'string' ? event.detail : '';\n"
           "    handler.postMessage({ origin: self.origin, ask: ask });\n"
           "  }, true);\n"
           "})();";
}

} // namespace velta::host::gtk::detail
