#pragma once

// The script that turns the extra mouse buttons (back and forward) into page events.

#include <cstdint>
#include <string>

namespace velta::host {

struct ExtraButtonEvent {
    bool press = true;         // "mousedown" when true, "mouseup" otherwise
    int button = 3;            // 3 (back) or 4 (forward), as the page sees it
    std::uint32_t buttons = 0; // bit mask of the buttons held
    double x = 0;              // web view points, top-left origin
    double y = 0;
    int click_count = 1;
    bool ctrl = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

// Counts the presses of a button as the desktop counts double and triple clicks: a press of the
// same button within the double-click time and distance of the one before continues its count,
// any other press starts again at 1. A release carries the count of the press it ends.
class ClickCounter {
public:
    // `time_ms` as the toolkit stamps events; `x`, `y` in pixels. The limits are the desktop's
    // settings at the time of the press.
    int press(int button, std::uint32_t time_ms, double x, double y, std::uint32_t double_click_ms,
              double double_click_distance);
    // The count of the last press of `button`; 1 when that was not the last button pressed.
    [[nodiscard]] int release(int button) const;

private:
    int m_button = 0;
    std::uint32_t m_time_ms = 0;
    double m_x = 0;
    double m_y = 0;
    int m_count = 0;
};

// Dispatches the mouse event on the element under the pointer; after a "mouseup" that no
// listener prevented, goes back (button 3) or forward (button 4) in the page history.
std::string extra_button_script(const ExtraButtonEvent& event);

} // namespace velta::host
