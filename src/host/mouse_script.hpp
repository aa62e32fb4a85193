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

// Dispatches the mouse event on the element under the pointer; after a "mouseup" that no
// listener prevented, goes back (button 3) or forward (button 4) in the page history.
std::string extra_button_script(const ExtraButtonEvent& event);

} // namespace velta::host
