// The back and forward buttons' click counts: what a page reads as `detail` on each mousedown and
// mouseup, for press sequences as the desktop delivers them (400 ms and 5 pixels, GTK's
// defaults, unless a case says otherwise).

#include "host/mouse_script.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velta::host {
namespace {

struct Step {
    bool press;
    int button;
    std::uint32_t time_ms;
    double x;
    double y;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    // The count each step reports, in order.
    std::vector<int> counts;
    std::uint32_t double_click_ms = 400;
};

class ClickCounterTest : public testing::TestWithParam<Case> {};

TEST_P(ClickCounterTest, CountsAsTheDesktopDoes) {
    const Case& c = GetParam();
    ClickCounter counter;
    std::vector<int> counts;
    for (const Step& step : c.steps) {
        counts.push_back(step.press ? counter.press(step.button, step.time_ms, step.x, step.y,
                                                    c.double_click_ms, 5.0)
                                    : counter.release(step.button));
    }
    EXPECT_EQ(counts, c.counts);
}

const std::vector<Case> cases = {
    {"OneClick", {{true, 3, 1000, 10, 10}, {false, 3, 1050, 10, 10}}, {1, 1}},
    {"DoubleClick",
     {{true, 3, 1000, 10, 10},
      {false, 3, 1050, 10, 10},
      {true, 3, 1200, 11, 9},
      {false, 3, 1250, 11, 9}},
     {1, 1, 2, 2}},
    {"TripleClickThenAFourth",
     {{true, 4, 0, 5, 5}, {true, 4, 300, 5, 5}, {true, 4, 600, 5, 5}, {true, 4, 900, 5, 5}},
     {1, 2, 3, 4}},
    {"TooLateStartsAgain", {{true, 3, 1000, 10, 10}, {true, 3, 1401, 10, 10}}, {1, 1}},
    {"AtTheLimitStillCounts", {{true, 3, 1000, 10, 10}, {true, 3, 1400, 15, 5}}, {1, 2}},
    {"TooFarStartsAgain", {{true, 3, 1000, 10, 10}, {true, 3, 1100, 16, 10}}, {1, 1}},
    {"AnotherButtonStartsAgain",
     {{true, 3, 1000, 10, 10}, {true, 4, 1100, 10, 10}, {false, 3, 1150, 10, 10}},
     {1, 1, 1}},
    {"TheDesktopsLongerDoubleClickTime",
     {{true, 3, 1000, 10, 10}, {true, 3, 1700, 10, 10}},
     {1, 2},
     800},
    {"TimeStampsThatWrapAround",
     {{true, 3, 0xFFFFFF00U, 10, 10}, {true, 3, 0x00000010U, 10, 10}},
     {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ClickCounterTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

} // namespace
} // namespace velta::host
