/*
 * Numbers successive presses of a mouse button and builds the JavaScript text that replays an
 * extra button's press or release in the page. The two parts share no state: a count reaches the
 * script only as the event's click_count, which becomes `detail` in the page. A press has to go
 * through press() before its release(), which reads back what the last press stored.
 */
#include "host/mouse_script.hpp"

#include <algorithm>
#include <cmath>

namespace velta::host {

int ClickCounter::press(int button, std::uint32_t time_ms, double x, double y,
                        std::uint32_t double_click_ms, double double_click_distance) {
    // Unsigned difference: a stamp that wrapped around still gives the time in between.
    const bool follows =
        m_count > 0 && button == m_button && time_ms - m_time_ms <= double_click_ms &&
        std::abs(x - m_x) <= double_click_distance && std::abs(y - m_y) <= double_click_distance;
    // Each press is measured against the one just before it, not the first. With a limit of 400
    // ms, presses at 1000, 1300 and 1600 in one place count 1, 2, 3; the next at 2100 is 500 ms
    // later and counts 1.
    m_count = follows ? m_count + 1 : 1;
    m_button = button;
    m_time_ms = time_ms;
    m_x = x;
    m_y = y;
    return m_count;
}

int ClickCounter::release(int button) const {
    // m_button starts at 0, so without the m_count test a release of button 0 before any press
    // would return 0.
    return button == m_button && m_count > 0 ? m_count : 1;
}

std::string extra_button_script(const ExtraButtonEvent& event) {
    // Coordinates are whole, non-negative points.
    const auto coord = [](double v) {
        // 12.9 becomes "12" and -3.2 becomes "0"; the integer cast keeps to_string from writing
        // decimals.
        return std::to_string(static_cast<long long>(std::max(0.0, std::trunc(v))));
    };
    const std::string x = coord(event.x);
    const std::string y = coord(event.y);
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    const std::string type = event.press ? "mousedown" : "mouseup";
    std::string script;
    script += "(() => {\n";
    script += "  const x = " + x + ", y = " + y + ";\n";
    // elementFromPoint gives null for a point outside the viewport, hence the fallbacks.
    script += "  const target = document.elementFromPoint(x, y) || document.body || "
              "document.documentElement;\n";
    script += "  if (!target) return;\n";
    script += "  const init = { view: window, button: " + std::to_string(event.button) +
              ", buttons: " + std::to_string(event.buttons) +
              ", clientX: x, clientY: y, screenX: window.screenX + x, screenY: window.screenY + y, "
              "bubbles: true, composed: true, cancelable: true, detail: " +
              std::to_string(event.click_count) + ", ctrlKey: " + flag(event.ctrl) +
              ", metaKey: " + flag(event.meta) + ", shiftKey: " + flag(event.shift) +
              ", altKey: " + flag(event.alt) + " };\n";
    script += "  const event = new MouseEvent('" + type + "', init);\n";
    // x, y, layerX, layerY, pageX and pageY follow the client position.
    script += "  for (const name of ['x', 'y', 'layerX', 'layerY', 'pageX', 'pageY']) {\n";
    // Own properties hide the getters inherited from MouseEvent; 'x' needs its own test because
    // endsWith('X') is case-sensitive.
    script += "    Object.defineProperty(event, name, { value: name.endsWith('X') || name === 'x' "
              "? x : y });\n";
    script += "  }\n";
    script += "  event.cancelBubble = false;\n";
    // dispatchEvent returns false once a listener has called preventDefault, which works because
    // init sets cancelable.
    script += "  const proceed = target.dispatchEvent(event);\n";
    if (!event.press) {
        script += std::string("  if (proceed) { history.") +
                  (event.button == 3 ? "back" : "forward") + "(); }\n";
    } else {
        script += "  void proceed;\n";
    }
    script += "})();";
    return script;
}

} // namespace velta::host
