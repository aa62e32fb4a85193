#pragma once

// The course of a file drag from another program over a web view, apart from any toolkit: which
// toolkit events belong to it, when to ask the drag's source for the dragged paths, and what the
// page hears (enter with the paths, over, drop with the paths, leave).
//
// A toolkit announces a drag's paths only on request and answers later, and sends a leave right
// before every drop; so the first motion asks for the paths and the enter waits for them, and a
// leave is only reported when neither a motion nor a drop follows it within the same loop turn.

#include "host/webview.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velta::host {

class FileDragTracker {
public:
    // What the view does after one event.
    struct Step {
        // The event belongs to the file drag: the toolkit's own handling of it stops here.
        bool handled = false;
        // Ask the drag's source for the dragged paths; paths_received() gets them.
        bool request_paths = false;
        // A leave waits: call leave_settled() once the loop has no other event to hand over.
        bool schedule_leave = false;
        // Drop the leave that waited: the drag did not leave after all.
        bool cancel_leave = false;
        // Tell the drag's source that the drop is done.
        bool finish_drop = false;
        // What the page hears. Points are the view's, truncated, and never negative. The window
        // label is left for the caller to fill in.
        std::optional<DragEvent> report;
    };

    // The pointer moved over the view, at (x, y).
    Step motion(double x, double y);
    // The pointer left the view, or is about to drop.
    Step leave();
    // The loop turn after a leave passed with no motion or drop.
    Step leave_settled();
    // The files were let go over the view at (x, y).
    Step drop(double x, double y);
    // The drag's source answered with the dragged paths.
    Step paths_received(std::vector<std::string> paths);

private:
    enum class State { none, entering, inside, dropping };

    [[nodiscard]] DragEvent event(DragKind kind, std::vector<std::string> paths) const;
    // Whether a waiting leave was dropped by this call.
    bool take_pending_leave();

    State m_state = State::none;
    double m_x = 0;
    double m_y = 0;
    bool m_leave_pending = false;
};

} // namespace velta::host
