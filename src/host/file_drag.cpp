/*
 * Turns toolkit drag callbacks into page events with a small state machine. Each method updates
 * the state and returns a Step that the caller must carry out, since nothing is requested,
 * scheduled or sent from here. The usual course is none, entering, inside, dropping and back to
 * none, with paths_received() making the moves that need paths.
 */
#include "host/file_drag.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velta::host {

// Uses the last stored point, so events that bring no position still have one; (-3.5, 12.9) is
// reported as (0, 12).
DragEvent FileDragTracker::event(DragKind kind, std::vector<std::string> paths) const {
    return DragEvent{.window_label = {},
                     .kind = kind,
                     .paths = std::move(paths),
                     .x = std::trunc(std::max(0.0, m_x)),
                     .y = std::trunc(std::max(0.0, m_y))};
}

bool FileDragTracker::take_pending_leave() {
    return std::exchange(m_leave_pending, false);
}

FileDragTracker::Step FileDragTracker::motion(double x, double y) {
    // A leave followed by a motion: the drag never left.
    Step step{.handled = true, .cancel_leave = take_pending_leave()};
    m_x = x;
    m_y = y;
    if (m_state == State::none) {
        m_state = State::entering;
        // Motions while the answer is awaited only update the point, so the later enter carries
        // the newest position.
        step.request_paths = true;
    } else if (m_state == State::inside) {
        step.report = event(DragKind::over, {});
    }
    return step;
}

FileDragTracker::Step FileDragTracker::leave() {
    if (m_state == State::none) {
        return {};
    }
    // A leave comes right before a drop: it is reported only if no drop follows.
    Step step{.handled = true};
    // Repeated leaves share one scheduled call.
    if (!m_leave_pending) {
        m_leave_pending = true;
        step.schedule_leave = true;
    }
    return step;
}

FileDragTracker::Step FileDragTracker::leave_settled() {
    m_leave_pending = false;
    Step step{.handled = m_state != State::none};
    // A drop still waiting for its paths survives a leave, or paths_received() would discard them.
    if (m_state != State::none && m_state != State::dropping) {
        m_state = State::none;
        step.report = event(DragKind::leave, {});
    }
    return step;
}

FileDragTracker::Step FileDragTracker::drop(double x, double y) {
    // Paths are asked for again because those sent with the enter were not kept.
    Step step{.handled = true, .request_paths = true, .cancel_leave = take_pending_leave()};
    m_state = State::dropping;
    m_x = x;
    m_y = y;
    return step;
}

FileDragTracker::Step FileDragTracker::paths_received(std::vector<std::string> paths) {
    // An answer arriving after the drag left, or a second one while inside, is ignored.
    if (m_state == State::none || m_state == State::inside) {
        return {};
    }
    Step step{.handled = true};
    if (m_state == State::entering) {
        m_state = State::inside;
        step.report = event(DragKind::enter, std::move(paths));
    } else {
        m_state = State::none;
        step.report = event(DragKind::drop, std::move(paths));
        step.finish_drop = true;
    }
    return step;
}

} // namespace velta::host
