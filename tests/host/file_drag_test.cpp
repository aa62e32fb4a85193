/*
 * Feeds scripted toolkit events to a FileDragTracker and compares what each one led to with
 * expected text. Events pass one at a time from play through feed to the tracker, and the step it
 * returns goes to follow, which obeys it and turns its effects into a string. The view also plays
 * the toolkit's part: it keeps the one waiting leave that the tracker schedules or cancels, and
 * reports it settled on a later turn. Order matters throughout, as the same leave is heard or
 * unheard depending on what comes before the next turn.
 */
#include "host/file_drag.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using velta::host::DragEvent;
using velta::host::DragKind;
using velta::host::FileDragTracker;

// One toolkit event over the view.
struct Event {
    // Only motion and drop carry a point; for the other kinds x and y stay 0 and are not passed
    // on.
    enum class Kind { motion, leave, drop, answer, turn } kind;
    double x = 0;
    double y = 0;
};

Event motion(double x, double y) {
    return {Event::Kind::motion, x, y};
}
Event drop(double x, double y) {
    return {Event::Kind::drop, x, y};
}
// The drag's source answers the oldest request for the paths.
const Event answer{Event::Kind::answer};
const Event leave{Event::Kind::leave};
// The loop comes round with nothing else to hand over: a waiting leave settles.
const Event turn{Event::Kind::turn};

std::string kind_name(DragKind kind) {
    switch (kind) {
    case DragKind::enter:
        return "enter";
    case DragKind::over:
        return "over";
    case DragKind::drop:
        return "drop";
    case DragKind::leave:
        return "leave";
    }
    // Reached only by a value outside the enumerators, and then shows up as a mismatch in the
    // compared text.
    return "?";
}

// A view fed by a toolkit that keeps its side of the bargain: it asks the source when told to,
// holds one idle leave at most, and writes down per event what the page and the source saw.
class DragView {
public:
    // The same paths are handed over at every answer, so one view can play several drags in a row.
    explicit DragView(std::vector<std::string> paths) : m_paths(std::move(paths)) {}

    // What each event led to, one entry per event: "pass" when the event was not the file
    // drag's, else the effects in order ("ask", a report, "done"), "-" when there were none.
    std::vector<std::string> play(const std::vector<Event>& events) {
        std::vector<std::string> out;
        out.reserve(events.size());
        for (const Event& event : events) {
            out.push_back(feed(event));
        }
        return out;
    }

    [[nodiscard]] int asked() const { return m_asked; }

private:
    std::string feed(const Event& event) {
        switch (event.kind) {
        case Event::Kind::motion:
            return follow(m_tracker.motion(event.x, event.y));
        case Event::Kind::leave:
            return follow(m_tracker.leave());
        case Event::Kind::drop:
            return follow(m_tracker.drop(event.x, event.y));
        case Event::Kind::answer:
            return follow(m_tracker.paths_received(m_paths));
        case Event::Kind::turn:
            // A turn reaches the tracker only while a leave waits. The flag is cleared before the
            // call because follow may set it again, and clearing afterwards would lose a newly
            // scheduled leave. With leave, turn, turn, the first turn settles the leave and the
            // second gives "-".
            if (!m_leave_waiting) {
                return "-";
            }
            m_leave_waiting = false;
            return follow(m_tracker.leave_settled());
        }
        return "?";
    }

    std::string follow(const FileDragTracker::Step& step) {
        // Both checks read the flag as it stood before this step, so they must come before the
        // updates below. A step that asks to cancel and to schedule at once fails one of them
        // whatever the flag says.
        EXPECT_FALSE(step.cancel_leave && !m_leave_waiting) << "cancelled a leave never scheduled";
        EXPECT_FALSE(step.schedule_leave && m_leave_waiting) << "scheduled a second leave";
        if (step.cancel_leave) {
            m_leave_waiting = false;
        }
        if (step.schedule_leave) {
            m_leave_waiting = true;
        }
        // The waiting leave has already been updated here, so a step that is not handled may still
        // change it, but it must carry no other effect.
        if (!step.handled) {
            EXPECT_FALSE(step.request_paths || step.finish_drop || step.report)
                << "acted on an event that was not the drag's";
            return "pass";
        }
        std::string out;
        auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
        // The order of these tests fixes the order in the text: the request, then the report, then
        // the end of the drop, as in "drop[...]@3,4 done".
        if (step.request_paths) {
            ++m_asked;
            add("ask");
        }
        if (step.report) {
            add(describe(*step.report));
        }
        if (step.finish_drop) {
            add("done");
        }
        return out.empty() ? "-" : out;
    }

    // An event without paths gets no brackets at all, so an enter with no files at 2,3 reads
    // "enter@2,3", and an "over" that wrongly carried paths would show them.
    static std::string describe(const DragEvent& event) {
        std::string out = kind_name(event.kind);
        if (!event.paths.empty()) {
            out += "[";
            for (std::size_t i = 0; i < event.paths.size(); ++i) {
                out += (i == 0 ? "" : ",") + event.paths[i];
            }
            out += "]";
        }
        out += "@" + std::to_string(static_cast<long>(event.x)) + "," +
               std::to_string(static_cast<long>(event.y));
        // The cast to long above drops any fraction, so an untruncated 10.7 would print as 10 and
        // match. This check is what catches it; y is only seen through the printed text.
        EXPECT_EQ(event.x, std::trunc(event.x));
        EXPECT_TRUE(event.window_label.empty()) << "the caller names the window";
        return out;
    }

    FileDragTracker m_tracker;
    std::vector<std::string> m_paths;
    // True from a step with schedule_leave until a step cancels the leave or a turn settles it.
    bool m_leave_waiting = false;
    int m_asked = 0;
};

struct Case {
    const char* name;
    std::vector<Event> events;
    // One string per event, so both lists of a case have the same length.
    std::vector<std::string> heard;
};

TEST(FileDragTracker, EventSequencesAndWhatThePageHears) {
    // In the first case the motion to 10.7,20.2 asks for the paths, the answer gives the enter at
    // 10,20, and the leave gives "-" because it only waits. The drop then asks again, the turn
    // after it reports no leave, and the second answer brings the drop at 12,22 together with
    // "done".
    const std::vector<Case> cases = {
        {"a drop: enter once the paths come, over while inside, the leave before the drop unheard",
         {motion(10.7, 20.2), answer, motion(11, 21), leave, drop(12.9, 22), turn, answer, turn},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@10,20", "over@11,21", "-", "ask", "-",
          "drop[/home/u/a.txt,/tmp/b c.png]@12,22 done", "-"}},
        {"motions before the paths come report nothing; the enter is at the latest point",
         {motion(1, 1), motion(2, 2), motion(30, 40), answer, motion(31, 41)},
         {"ask", "-", "-", "enter[/home/u/a.txt,/tmp/b c.png]@30,40", "over@31,41"}},
        {"a leave that nothing follows is heard on the next turn, at the last point",
         {motion(5, 6), answer, motion(7, 8), leave, turn, turn},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@5,6", "over@7,8", "-", "leave@7,8", "-"}},
        {"a leave and a motion in the same turn: the drag never left",
         {motion(5, 6), answer, leave, motion(9, 9), turn},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@5,6", "-", "over@9,9", "-"}},
        {"two leaves in one turn are one leave",
         {motion(5, 6), answer, leave, leave, turn},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@5,6", "-", "-", "leave@5,6"}},
        {"points left of or above the view are heard as zero",
         {motion(-3.5, 4.9), answer, motion(-0.2, -7)},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@0,4", "over@0,0"}},
        {"no drag under way: a leave and a stray answer are not the drag's",
         {leave, answer, turn},
         {"pass", "pass", "-"}},
        {"an answer while inside is not the drag's and changes nothing",
         {motion(5, 6), answer, answer, motion(6, 7)},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@5,6", "pass", "over@6,7"}},
        {"a leave once the drop began is not heard; the drop is",
         {motion(1, 2), answer, drop(3, 4), leave, turn, answer},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@1,2", "ask", "-", "-",
          "drop[/home/u/a.txt,/tmp/b c.png]@3,4 done"}},
        {"a drop with no motion before it",
         {drop(3, 4), answer},
         {"ask", "drop[/home/u/a.txt,/tmp/b c.png]@3,4 done"}},
        {"a leave before the paths came: the late answer is not the drag's",
         {motion(5, 6), leave, turn, answer},
         {"ask", "-", "leave@5,6", "pass"}},
        {"after a drop the next drag starts afresh",
         {motion(1, 2), answer, drop(3, 4), answer, motion(8, 9), answer},
         {"ask", "enter[/home/u/a.txt,/tmp/b c.png]@1,2", "ask",
          "drop[/home/u/a.txt,/tmp/b c.png]@3,4 done", "ask",
          "enter[/home/u/a.txt,/tmp/b c.png]@8,9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new view and so a new tracker, which keeps a drag left unfinished by
        // one case out of the next. The second path holds a space, so a list split at spaces would
        // not match.
        DragView view({"/home/u/a.txt", "/tmp/b c.png"});
        EXPECT_EQ(view.play(c.events), c.heard);
    }
}

TEST(FileDragTracker, ADragWithNoFilesStillEntersAndDrops) {
    DragView view({});
    EXPECT_EQ(view.play({motion(2, 3), answer, drop(4, 5), answer}),
              (std::vector<std::string>{"ask", "enter@2,3", "ask", "drop@4,5 done"}));
    // One request comes from the motion and one from the drop. An empty answer still counts as an
    // answer, so neither is repeated.
    EXPECT_EQ(view.asked(), 2);
}

} // namespace
