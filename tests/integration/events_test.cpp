// Events in the whole shell on the headless desktop: the page's calls go through the real bridge
// on the `ipc` scheme, the shell's window and drag events come from simulated user actions, and
// what reaches each page is read back from the scripts evaluated in it.

#include "bridge/events.hpp"
#include "commands/event_family.hpp"
#include "shell_fixture.hpp"
#include "support/json.hpp"
#include "test_support/bridge_call.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace velta;
using bridge::EventTarget;
using bridge::TargetKind;
using host::headless::HeadlessWebview;
using nlohmann::json;
using test_support::Answer;
using test_support::ShellOnHeadless;

using Ids = std::set<std::uint32_t>;

// The origin of the workspace documents that make the calls here.
constexpr std::string_view workspace_origin = "https://velta.app";

// One emission script as the page received it.
struct Delivery {
    std::string origin; // the only origin of document it runs in
    std::string event;
    json payload;
    // The listeners the page is told to call; empty when the page has listeners of the event but
    // none of them match.
    std::vector<std::uint32_t> ids;
};

// These three constants are the fixed text around the origin, event name, payload and ids. If the
// shell's script text changes, they must change with it, or read_emission() takes every emission
// for some other script and the tests report missing deliveries.
constexpr std::string_view guard_head = "if (location.origin === \"";
constexpr std::string_view emission_head =
    "\") { (function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
    "fn({event: '";
// Begins with the bracket that closes the id array, so the ends_with check also covers the end of
// the array.
constexpr std::string_view emission_tail = "]) })() }";

// Reads an emission script back; nullopt for any other script.
std::optional<Delivery> read_emission(const std::string& script) {
    // The emission head starts with the quote that closes the origin, so the origin is what lies
    // between the guard head and this position.
    const auto head = script.find(emission_head);
    // Listen scripts open with the same origin guard but lack the emission head, so they are
    // turned away here.
    if (!script.starts_with(guard_head) || head == std::string::npos ||
        !script.ends_with(emission_tail)) {
        return std::nullopt;
    }
    const auto name_start = head + emission_head.size();
    // The naming rule allows no quote in an event name, so the first match after the name is its
    // real end.
    const auto name_end = script.find("', payload: ", name_start);
    // Searched from the end, because the payload may contain the same characters. The ids are
    // plain numbers, so the last match is the one in front of them.
    const auto ids_start = script.rfind("}, [");
    // The positions are unsigned: with the ids mark before the end of the name, the payload length
    // below would wrap round to a huge number.
    if (name_end == std::string::npos || ids_start == std::string::npos || ids_start < name_end) {
        return std::nullopt;
    }
    Delivery d;
    d.origin = script.substr(guard_head.size(), head - guard_head.size());
    d.event = script.substr(name_start, name_end - name_start);
    const auto payload_start = name_end + std::string_view("', payload: ").size();
    const auto ids_end = script.size() - emission_tail.size() + 1; // keeps the "]"
    auto payload = parse_json(script.substr(payload_start, ids_start - payload_start));
    // Adding 3 steps over "}, " and lands on the bracket: from "}, [5]) })() }" the text parsed is
    // "[5]". The brace belongs to the object around the payload, so it goes to neither part.
    auto ids = parse_json(script.substr(ids_start + 3, ids_end - (ids_start + 3)));
    if (!payload || !ids || !ids->is_array()) {
        return std::nullopt;
    }
    d.payload = *payload;
    for (const auto& id : *ids) {
        d.ids.push_back(id.get<std::uint32_t>());
    }
    return d;
}

json target_json(const EventTarget& target) {
    // Encoded by the bridge itself, so the tests do not keep a second copy of the JSON form of a
    // target.
    return json::parse(bridge::event_target_json(target));
}

// Short builders for the six target kinds, which keep the tables of listeners and expectations
// below readable.
EventTarget any() {
    return EventTarget::any();
}
EventTarget app_target() {
    return EventTarget::app();
}
EventTarget any_label(std::string label) {
    return EventTarget::with_label(TargetKind::any_label, std::move(label));
}
EventTarget window(std::string label) {
    return EventTarget::with_label(TargetKind::window, std::move(label));
}
EventTarget webview(std::string label) {
    return EventTarget::with_label(TargetKind::webview, std::move(label));
}
EventTarget webview_window(std::string label) {
    return EventTarget::with_label(TargetKind::webview_window, std::move(label));
}

// The shell with the event family, a grant check that lets every call through, and two
// monitors (the second at scale factor 2) so a window can change its scale.
class EventsTest : public ::testing::Test {
protected:
    static host::headless::HeadlessConfig two_monitors() {
        auto config = host::headless::default_config();
        host::Monitor second;
        second.name = "Headless 2";
        second.size = {2560, 1440};
        second.position = {1920, 0};
        second.work_area = {{1920, 0}, {2560, 1440}};
        // Moving a window of 1280 points onto this monitor makes it 2560 pixels wide, which the
        // scale test checks.
        second.scale_factor = 2.0;
        config.monitors.push_back(second);
        return config;
    }

    void SetUp() override {
        // Grants are not the subject here. Allowing everything also lets a document of another
        // origin listen, which the test with two origins needs. It is set before the start so that
        // it holds from the first call on.
        app.shell.set_access_check([](const bridge::AccessQuery&) {
            return bridge::AccessDecision{bridge::Access::allowed, nullptr};
        });
        app.start();
        // The same web view serves for the whole test: a reload or navigation adds a document to
        // it, and its list of evaluated scripts goes on growing.
        main = app.host.window("main")->headless_webview();
        ASSERT_NE(main, nullptr);
    }

    // A call from a document of `origin` shown in `view`.
    Answer call(HeadlessWebview& view, std::string_view command, const json& body,
                std::string_view origin = workspace_origin) {
        // The origin given here is the one that appears in the guard of the listen script sent
        // back, and listeners are grouped by it when an event is emitted.
        return test_support::call_webview(
            app.host, view,
            test_support::call_request("plugin:event|" + std::string(command), body,
                                       app.shell.invoke_key(), origin));
    }

    // `handler` is the page's own callback number. It appears in the listen script only; emissions
    // name the id returned here.
    std::uint32_t listen(HeadlessWebview& view, const std::string& event, const EventTarget& target,
                         std::uint32_t handler = 7, std::string_view origin = workspace_origin) {
        auto answer =
            call(view, "listen",
                 {{"event", event}, {"target", target_json(target)}, {"handler", handler}}, origin);
        EXPECT_TRUE(answer.ok) << answer.value;
        // A refused call is recorded as a failure and yields 0, so the test goes on and may report
        // further failures that follow from it.
        return answer.ok ? answer.value.get<std::uint32_t>() : 0;
    }

    // The emissions `view` received from script `from` on.
    static std::vector<Delivery> deliveries(const HeadlessWebview& view, std::size_t from = 0) {
        // Scripts are never removed, so a test takes evaluated().size() before it acts and passes
        // that as `from`. With the default 0 the whole history is read.
        std::vector<Delivery> out;
        const auto& scripts = view.evaluated();
        for (std::size_t i = from; i < scripts.size(); ++i) {
            // Anything that is not an emission is passed over, so listeners may be added between
            // two emissions without disturbing the result.
            if (auto d = read_emission(scripts[i])) {
                out.push_back(std::move(*d));
            }
        }
        return out;
    }

    static std::vector<Delivery> deliveries_of(const HeadlessWebview& view, std::string_view event,
                                               std::size_t from = 0) {
        auto all = deliveries(view, from);
        // One action can raise several events, such as a resize along with a scale change.
        // Filtering by name keeps the others out of the count.
        std::erase_if(all, [&](const Delivery& d) { return d.event != event; });
        return all;
    }

    // Drops order and repeats, for tests that care only about which listeners were named.
    static Ids ids_of(const Delivery& d) { return {d.ids.begin(), d.ids.end()}; }

    // A second window with its web view, made the way the shell makes the main one.
    HeadlessWebview* open_window(const std::string& label) {
        // A copy of the first configured window's settings in which only the label changes, so the
        // new window is otherwise set up like the main one.
        auto settings = app.shell.context().settings.app.windows.front();
        settings.label = label;
        // This makes the window alone. The web view needs the separate host call below, and the
        // two steps raise separate events.
        auto made = app.shell.windows().create(settings);
        EXPECT_TRUE(made);
        if (!made) {
            return nullptr;
        }
        EXPECT_TRUE(app.host.create_webview(**made, app.shell.webview_spec(settings), app.shell));
        // The events raised by the creation are delivered before this returns. A test that wants
        // to see them must take its script count before calling; one that does not must take it
        // afterwards.
        app.host.run_until_idle();
        return app.host.window(label)->headless_webview();
    }

    // The family is passed as a named factory because it needs the services of a shell that does
    // not exist yet when these arguments are written.
    ShellOnHeadless app{two_monitors(), {}, {{"event", [](bridge::ShellServices& shell) {
                                                  return commands::make_event_family(shell);
                                              }}}};
    HeadlessWebview* main = nullptr;
};

// ---- The family's calls --------------------------------------------------------------------

TEST_F(EventsTest, ListenAnswersANewIdAndHandsTheListenScriptToTheCallingPage) {
    const auto before = main->evaluated().size();
    const auto first = listen(*main, "skiff://resize", window("main"), 4242);
    const auto second = listen(*main, "skiff://resize", any(), 4243);
    // One process-wide counter: the next listener gets the next id.
    EXPECT_EQ(second, first + 1);
    // Asserted because the script at index `before` is read next.
    ASSERT_EQ(main->evaluated().size(), before + 2);
    const std::string id = std::to_string(first);
    // The whole text is compared because the page depends on its exact names. The two checks
    // against void 0 create the outer table once per page and the inner one once per event, so
    // later listeners of the same event join the existing table. The property name is the shell's
    // id, while handlerId is the page's callback number 4242.
    EXPECT_EQ(main->evaluated()[before],
              "if (location.origin === \"https://velta.app\") { (function () {\n"
              "  if (window['__internal_unstable_listeners_object_id__'] === void 0) {\n"
              "    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', "
              "{ value: Object.create(null) });\n"
              "  }\n"
              "  if (window['__internal_unstable_listeners_object_id__']['skiff://resize'] === "
              "void 0) {\n"
              "    Object.defineProperty(window['__internal_unstable_listeners_object_id__'], "
              "'skiff://resize', { value: Object.create(null) });\n"
              "  }\n"
              "  const eventListeners = "
              "window['__internal_unstable_listeners_object_id__']['skiff://resize']\n"
              "  const listener = {\n"
              "    target: {\"kind\":\"Window\",\"label\":\"main\"},\n"
              "    handlerId: 4242\n"
              "  };\n"
              "  Object.defineProperty(eventListeners, '" +
                  id +
                  "', { value: listener, configurable: true });\n"
                  "})() }");
}

TEST_F(EventsTest, EmitSendsTheEmissionScriptWithThePayloadAndNullWithoutOne) {
    // Someone must listen first, as a web view without listeners of the event is sent no script at
    // all.
    const auto id = listen(*main, "page-event", any());
    const auto before = main->evaluated().size();
    auto answer = call(*main, "emit", {{"event", "page-event"}, {"payload", {{"n", 1}}}});
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    // Leaving the payload out and sending null must look the same to the page, so both calls are
    // made and their scripts checked alike.
    EXPECT_TRUE(call(*main, "emit", {{"event", "page-event"}}).ok);
    EXPECT_TRUE(call(*main, "emit", {{"event", "page-event"}, {"payload", nullptr}}).ok);
    ASSERT_EQ(main->evaluated().size(), before + 3);
    EXPECT_EQ(main->evaluated()[before],
              "if (location.origin === \"https://velta.app\") { (function () { const fn = "
              "window['__internal_unstable_listeners_function_id__']; "
              "fn && fn({event: 'page-event', payload: {\"n\":1}}, [" +
                  std::to_string(id) + "]) })() }");
    // Index `before` is the script with a payload; the next two come from the calls without one.
    for (std::size_t i = before + 1; i < before + 3; ++i) {
        auto d = read_emission(main->evaluated()[i]);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->payload.is_null());
        EXPECT_NE(main->evaluated()[i].find("payload: null}"), std::string::npos);
    }
}

struct NameCase {
    std::string name;
    bool valid;
};

// EventsTest is already a test fixture, so only the parameter interface is added. Deriving from
// TestWithParam would bring in a second test base class.
class EventNames : public EventsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EventNames, TheNamingRuleHoldsForEveryCommand) {
    const auto& [name, valid] = GetParam();
    const std::string rule = std::string(bridge::event_name_rule_text);
    struct Use {
        std::string command;
        json body;
    };
    // Each body is complete but for the name under test, so `event` is the only argument that can
    // be refused.
    const std::vector<Use> uses = {
        {"listen", {{"event", name}, {"target", {{"kind", "Any"}}}, {"handler", 1}}},
        {"unlisten", {{"event", name}, {"eventId", 1}}},
        {"emit", {{"event", name}}},
        {"emit_to", {{"target", {{"kind", "Any"}}}, {"event", name}}},
    };
    for (const auto& use : uses) {
        const auto before = main->evaluated().size();
        auto answer = call(*main, use.command, use.body);
        // A valid name must succeed everywhere, even for unlisten with an id that no listener of
        // that event has.
        EXPECT_EQ(answer.ok, valid) << use.command << " " << answer.value;
        if (!valid) {
            // The four commands share one rule text and one frame, and differ only in the
            // command's name.
            EXPECT_EQ(answer.value,
                      "invalid args `event` for command `" + use.command + "`: " + rule);
            // Nothing registered and nothing sent.
            EXPECT_EQ(main->evaluated().size(), before) << use.command;
        }
    }
}

// The name goes between single quotes in the scripts, where a quote, backslash or line feed would
// change how the script is read. Letters and numbers outside ASCII are allowed, and so is the
// empty name.
INSTANTIATE_TEST_SUITE_P(Names, EventNames,
                         ::testing::Values(NameCase{"a b", false}, NameCase{"a.b", false},
                                           NameCase{"it's", false}, NameCase{"a\n", false},
                                           NameCase{"a\\b", false}, NameCase{"", true},
                                           NameCase{"skiff://drag-drop", true},
                                           NameCase{"Zoë_٣/Ⅻ:x-1", true}));

TEST(EventNameRule, UnicodeLettersAndNumbersOnly) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Names are given as bytes so that malformed UTF-8 can be tried. For instance, \xe4 announces
    // a sequence of three bytes, so "a\xe4\xb8" lacks its last one. The name with a zero byte
    // needs its length given, because a plain literal would end at the zero.
    const std::vector<Case> cases = {
        {"\xc3\xa4", true},          // ä
        {"\xe0\xa4\xbe", true},      // Devanagari vowel sign AA: alphabetic, not a letter
        {"\xc2\xbd", true},          // ½: numeric
        {"\xe2\x80\xa8", false},     // line separator, which would end a script's string
        {"\xc2\xa0", false},         // no-break space
        {"\xf0\x9f\x98\x80", false}, // an emoji
        {"a\xff", false},            // not UTF-8
        {"a\xe4\xb8", false},        // a cut sequence
        {"\xc3\xa4\n", false},       // a line feed at the end
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        // The name is printed as quoted JSON, so control characters stay readable in a failure
        // message.
        EXPECT_EQ(bridge::is_valid_event_name(c.name), c.valid) << json_quote(c.name);
    }
}

struct TargetCase {
    const char* target; // JSON
    const char* detail;
};

class TargetDecoding : public EventsTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetDecoding, ABadTargetFailsWithTheFrameAndNothingIsSent) {
    const json target = json::parse(GetParam().target);
    const auto before = main->evaluated().size();
    // The event name and handler are valid, so the target is the only possible cause of the
    // refusal. The same target then goes to emit_to, the other command that takes one.
    auto listened = call(*main, "listen", {{"event", "e"}, {"target", target}, {"handler", 1}});
    EXPECT_FALSE(listened.ok);
    EXPECT_EQ(listened.value,
              std::string("invalid args `target` for command `listen`: ") + GetParam().detail);
    auto emitted = call(*main, "emit_to", {{"event", "e"}, {"target", target}});
    EXPECT_FALSE(emitted.ok);
    EXPECT_EQ(emitted.value,
              std::string("invalid args `target` for command `emit_to`: ") + GetParam().detail);
    // Checked once after both calls: neither a listen script nor an emission may have reached the
    // page.
    EXPECT_EQ(main->evaluated().size(), before);
}

// Kind names are compared with their case, so "window" is as unknown as "Label". A label that is
// absent and one that is null give different messages, and a target that is not an object fails
// before its fields are looked at.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetDecoding,
    ::testing::Values(
        TargetCase{R"({"kind":"Label","label":"main"})",
                   "unknown variant `Label`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
                   "`Webview`, `WebviewWindow`"},
        TargetCase{R"({"kind":"window","label":"main"})",
                   "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, "
                   "`Window`, `Webview`, `WebviewWindow`"},
        TargetCase{R"({"kind":"Window"})", "missing field `label`"},
        TargetCase{R"({"kind":"AnyLabel","label":null})", "invalid type: null, expected a string"},
        TargetCase{R"({"label":"main"})", "missing field `kind`"},
        TargetCase{R"({"kind":3})",
                   "invalid type: number, expected a string naming the target kind"},
        TargetCase{R"("Window")", "invalid type: string, expected an object with `kind`"}));

TEST_F(EventsTest, MissingAndMistypedArgumentsUseTheSharedFrame) {
    auto no_handler = call(*main, "listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}});
    EXPECT_EQ(no_handler.value,
              "invalid args `handler` for command `listen`: command listen missing required key "
              "handler");
    // Ids are unsigned, so -1 cannot be one. Only the start of the message is compared, which
    // leaves the wording of the detail open.
    auto bad_id = call(*main, "unlisten", {{"event", "e"}, {"eventId", -1}});
    EXPECT_FALSE(bad_id.ok);
    EXPECT_TRUE(bad_id.value.get<std::string>().starts_with(
        "invalid args `eventId` for command `unlisten`: "));
    // A label given to a kind without one is ignored.
    const auto before = main->evaluated().size();
    listen(*main, "e", EventTarget::app());
    auto answer =
        call(*main, "listen",
             {{"event", "e"}, {"target", {{"kind", "App"}, {"label", "x"}}}, {"handler", 1}});
    EXPECT_TRUE(answer.ok);
    // The surplus label must not reach the page: the script shows the App target with its kind
    // alone, just as for the listener registered before it.
    EXPECT_NE(main->evaluated().back().find("target: {\"kind\":\"App\"},\n"), std::string::npos);
    EXPECT_EQ(main->evaluated().size(), before + 2);
}

// ---- Matching ------------------------------------------------------------------------------

struct MatchCase {
    const char* name;
    std::optional<EventTarget> emit_target; // nullopt: emit to everybody
    // Compared as a set, so the order in these lists does not matter.
    std::vector<std::string> reached;       // names of the listeners below
};

class EmitToMatching : public EventsTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(EmitToMatching, TheTargetDecidesWhichListenersAreCalled) {
    // All eight listen from the main page, including those that name "other". The label in a
    // target says whose events are wanted, not where the listener lives, and no window called
    // "other" exists here.
    const std::vector<std::pair<std::string, EventTarget>> listeners = {
        {"Any", any()},
        {"AnyLabel main", any_label("main")},
        {"App", app_target()},
        {"Window main", window("main")},
        {"Webview main", webview("main")},
        {"WebviewWindow main", webview_window("main")},
        {"Window other", window("other")},
        {"AnyLabel other", any_label("other")},
    };
    std::map<std::uint32_t, std::string> names;
    for (const auto& [name, target] : listeners) {
        names[listen(*main, "ping", target)] = name;
    }
    const auto before = main->evaluated().size();
    const auto& param = GetParam();
    // With no target in the case, the plain emit command is used. The payload is the same either
    // way, so one set of checks serves both.
    auto answer = param.emit_target ? call(*main, "emit_to",
                                           {{"target", target_json(*param.emit_target)},
                                            {"event", "ping"},
                                            {"payload", "p"}})
                                    : call(*main, "emit", {{"event", "ping"}, {"payload", "p"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    auto got = deliveries(*main, before);
    // All matching listeners of a page are named in one script, so eight listeners still give a
    // single delivery.
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].payload, "p");
    std::set<std::string> reached;
    for (auto id : got[0].ids) {
        // at() throws for an id this test did not register, so a stray id cannot pass unnoticed.
        reached.insert(names.at(id));
    }
    EXPECT_EQ(reached, std::set<std::string>(param.reached.begin(), param.reached.end()));
    // The set above hides repeats; equal sizes show that no listener is named twice.
    EXPECT_EQ(got[0].ids.size(), reached.size());
}

// A target with a label reaches listeners of the same kind and label, AnyLabel listeners of that
// label, and Any listeners. AnyLabel as the target reaches every kind bound to the label, but not
// App. App reaches only App and Any. A label nobody uses therefore still reaches the Any listener.
INSTANTIATE_TEST_SUITE_P(
    Targets, EmitToMatching,
    ::testing::Values(
        MatchCase{"everybody",
                  std::nullopt,
                  {"Any", "AnyLabel main", "App", "Window main", "Webview main",
                   "WebviewWindow main", "Window other", "AnyLabel other"}},
        MatchCase{"Any",
                  any(),
                  {"Any", "AnyLabel main", "App", "Window main", "Webview main",
                   "WebviewWindow main", "Window other", "AnyLabel other"}},
        MatchCase{"AnyLabel",
                  any_label("main"),
                  {"Any", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main"}},
        MatchCase{"Window", window("main"), {"Any", "AnyLabel main", "Window main"}},
        MatchCase{"Webview", webview("main"), {"Any", "AnyLabel main", "Webview main"}},
        MatchCase{"WebviewWindow",
                  webview_window("main"),
                  {"Any", "AnyLabel main", "WebviewWindow main"}},
        MatchCase{"App", app_target(), {"Any", "App"}},
        MatchCase{"WindowOther", window("other"), {"Any", "AnyLabel other", "Window other"}},
        MatchCase{"NobodyByLabel", webview("nobody"), {"Any"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EventsTest, OnlyWebViewsWithListenersOfTheEventReceiveTheEmission) {
    HeadlessWebview* second = open_window("second");
    ASSERT_NE(second, nullptr);
    const auto in_main = listen(*main, "shared", window("main"));
    const auto in_second = listen(*second, "shared", window("second"));
    // Heard only in the second page; the last part of the test uses it to show that the main page
    // is left out.
    listen(*second, "second-only", any());
    const auto main_before = main->evaluated().size();
    const auto second_before = second->evaluated().size();

    // Each web view gets its own listeners' ids; a web view with listeners of the event but no
    // match still gets the script, with an empty array.
    ASSERT_TRUE(
        call(*main, "emit_to", {{"target", target_json(window("second"))}, {"event", "shared"}})
            .ok);
    auto to_main = deliveries(*main, main_before);
    auto to_second = deliveries(*second, second_before);
    ASSERT_EQ(to_main.size(), 1U);
    EXPECT_TRUE(to_main[0].ids.empty());
    ASSERT_EQ(to_second.size(), 1U);
    EXPECT_EQ(to_second[0].ids, std::vector<std::uint32_t>{in_second});

    ASSERT_TRUE(call(*second, "emit", {{"event", "shared"}}).ok);
    // The newest delivery is taken because main_before also covers the earlier one with the empty
    // array.
    EXPECT_EQ(deliveries(*main, main_before).back().ids, std::vector<std::uint32_t>{in_main});

    // The main page never listened to "second-only".
    ASSERT_TRUE(call(*main, "emit", {{"event", "second-only"}}).ok);
    // Its absence here contrasts with the empty array above: a page with no listener of the event
    // is sent nothing, while a page whose listeners merely do not match still gets a script.
    EXPECT_TRUE(deliveries_of(*main, "second-only", main_before).empty());
    EXPECT_EQ(deliveries_of(*second, "second-only", second_before).size(), 1U);
}

TEST_F(EventsTest, UnlistenRemovesTheIdInEveryWebViewAndDropsTheEmptySet) {
    HeadlessWebview* second = open_window("second");
    ASSERT_NE(second, nullptr);
    // Of the three listeners, `a` is removed by the second page and `c` by the main page, so the
    // emission that follows must name `b` alone.
    const auto a = listen(*main, "tick", any());
    const auto b = listen(*main, "tick", any());
    const auto c = listen(*second, "tick", any());

    // Any web view may unlisten any id; unknown names and ids are ignored.
    EXPECT_TRUE(call(*second, "unlisten", {{"event", "tick"}, {"eventId", a}}).ok);
    EXPECT_TRUE(call(*main, "unlisten", {{"event", "tick"}, {"eventId", c}}).ok);
    // Pages may unlisten twice or too late, so an unknown name or id counts as success and answers
    // null.
    auto ignored = call(*main, "unlisten", {{"event", "never"}, {"eventId", 99999}});
    EXPECT_TRUE(ignored.ok);
    EXPECT_TRUE(ignored.value.is_null());

    auto main_before = main->evaluated().size();
    const auto second_before = second->evaluated().size();
    ASSERT_TRUE(call(*main, "emit", {{"event", "tick"}}).ok);
    auto got = deliveries(*main, main_before);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].ids, std::vector<std::uint32_t>{b});
    // The second web view's only listener is gone: no script at all.
    EXPECT_TRUE(deliveries(*second, second_before).empty());

    // This takes away the last listener in the main page. The next emission must send it no
    // script, not one with an empty array.
    EXPECT_TRUE(call(*main, "unlisten", {{"event", "tick"}, {"eventId", b}}).ok);
    main_before = main->evaluated().size();
    ASSERT_TRUE(call(*main, "emit", {{"event", "tick"}}).ok);
    EXPECT_TRUE(deliveries(*main, main_before).empty());
}

TEST_F(EventsTest, AReloadKeepsTheOldIdsAndTheNewListenersGetNewOnes) {
    const auto old_id = listen(*main, "skiff://focus", window("main"), 11);
    main->reload();
    app.host.run_until_idle();
    // The reload gives the same web view a second document, while the shell's list of listeners is
    // left as it was.
    ASSERT_EQ(main->documents().size(), 2U);
    const auto new_id = listen(*main, "skiff://focus", window("main"), 12);
    EXPECT_NE(new_id, old_id);

    const auto before = main->evaluated().size();
    // The blur comes first so that the focus is a real change. Nothing listens for the blur, so it
    // adds no script to this page.
    app.host.user_blur("main");
    app.host.user_focus("main");
    app.host.run_until_idle();
    auto got = deliveries_of(*main, "skiff://focus", before);
    ASSERT_EQ(got.size(), 1U);
    // The new document does not know the old id; its delivery function skips it.
    EXPECT_EQ(ids_of(got[0]), (Ids{old_id, new_id}));
}

TEST_F(EventsTest, EachOriginsListenersGetTheirOwnEmissionThatRunsOnlyInADocumentOfIt) {
    // The workspace listens, then its web view goes to another origin, whose document listens
    // too (no grant check here).
    const auto workspace = listen(*main, "skiff://focus", any(), 11);
    ASSERT_TRUE(main->navigate("https://evil.test/"));
    app.host.run_until_idle();
    // The same event and the same web view, but the call names the new document's origin, so this
    // listener is kept apart from the workspace's.
    const auto other = listen(*main, "skiff://focus", any(), 12, "https://evil.test");
    EXPECT_TRUE(main->evaluated().back().starts_with(
        "if (location.origin === \"https://evil.test\") { (function () {\n"));

    const auto before = main->evaluated().size();
    app.host.user_blur("main");
    app.host.user_focus("main");
    app.host.run_until_idle();
    // The event now gives this web view two scripts, one per origin, each with only that origin's
    // ids. The guard at the head of each script means that only the one for the current document
    // does anything.
    std::map<std::string, Ids> by_origin;
    for (const auto& d : deliveries_of(*main, "skiff://focus", before)) {
        EXPECT_FALSE(by_origin.contains(d.origin)) << "two emissions for " << d.origin;
        by_origin[d.origin] = ids_of(d);
    }
    EXPECT_EQ(by_origin, (std::map<std::string, Ids>{{"https://velta.app", {workspace}},
                                                     {"https://evil.test", {other}}}));
}

TEST_F(EventsTest, TheShellsOwnListenersRunAfterThePagesAndTakeIdsFromTheSameCounter) {
    // The lookup returns a general family, and hub() belongs to the event family, so the pointer
    // is cast and checked for null.
    auto* family = dynamic_cast<commands::EventFamily*>(
        app.shell.families().find(commands::event_family_name));
    ASSERT_NE(family, nullptr);
    std::vector<std::string> heard;
    // This listener is a function in the process and not a script in a page. It takes an id all
    // the same, so the page listener registered next gets the following number.
    const auto own = family->hub().listen_in_shell(
        "page-said", any_label("main"), [&](const bridge::ShellEvent& event) {
            heard.push_back(std::string(event.payload_json));
            // The page's script is already out when the shell's listener runs.
            heard.push_back(std::to_string(main->evaluated().size()));
        });
    const auto page = listen(*main, "page-said", any());
    EXPECT_EQ(page, own + 1);

    ASSERT_TRUE(
        call(*main, "emit_to",
             {{"target", target_json(window("main"))}, {"event", "page-said"}, {"payload", 5}})
            .ok);
    ASSERT_TRUE(
        call(*main, "emit_to",
             {{"target", target_json(app_target())}, {"event", "page-said"}, {"payload", 6}})
            .ok);
    // Only the first reaches an "AnyLabel" listener; neither script names the shell's id.
    ASSERT_EQ(heard.size(), 2U);
    // Each call of the listener adds two entries, so a size of 2 means it ran once. The payload
    // arrives as JSON text, hence "5" and not the number 5.
    EXPECT_EQ(heard[0], "5");
    // Covers both emissions. The page listens with Any, so it is named for the window target and
    // for the App target alike.
    for (const auto& d : deliveries_of(*main, "page-said")) {
        EXPECT_EQ(d.ids, std::vector<std::uint32_t>{page});
    }
    // The callback refers to the local `heard`, which ends before the fixture's shell does, so it
    // is removed here. The emission that follows shows that it is no longer called.
    family->hub().unlisten_in_shell(own);
    ASSERT_TRUE(call(*main, "emit", {{"event", "page-said"}}).ok);
    EXPECT_EQ(heard.size(), 2U);
}

TEST(EventHubTest, AListenScriptThatCannotBeHandedOverRegistersNothing) {
    std::vector<std::string> sent;
    bool reachable = false;
    // The hub is given its way of sending scripts as a function, so this test can make the sending
    // fail and later succeed without starting a shell.
    bridge::EventHub hub([&](const std::string& label, std::string script) -> Result<void> {
        if (!reachable) {
            return fail("the web view `" + label + "` does not exist");
        }
        sent.push_back(std::move(script));
        return {};
    });
    // The sender's own error comes back to the caller unchanged, as the message check shows.
    auto refused = hub.listen("main", "https://velta.app", "e", EventTarget::any(), 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the web view `main` does not exist");
    // Sending works from here on, so had the refused listener been kept, the emit below would add
    // a script to `sent`.
    reachable = true;
    hub.emit("e", "null", bridge::to_everybody());
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(hub.page_listens("e", bridge::to_everybody()));
}

// ---- Built-in events -----------------------------------------------------------------------

// Listeners of one event with every kind of target bound to the main window, plus one for
// another window.
struct Listeners {
    std::map<std::uint32_t, std::string> names;

    // Turns the ids of a delivery back into the names given at registration. An id from elsewhere
    // makes at() throw.
    std::set<std::string> reached(const Delivery& d) const {
        std::set<std::string> out;
        for (auto id : d.ids) {
            out.insert(names.at(id));
        }
        return out;
    }
};

// AnyLabel and Webview listeners are left out although they name the same label: the window's own
// events go only to Any and to the two kinds that stand for a window.
const std::set<std::string> window_rule = {"Any", "Window main", "WebviewWindow main"};
// The wider set, used for file drags: all kinds bound to the label, plus Any. App and listeners
// for another label stay out.
const std::set<std::string> any_label_main = {"Any", "AnyLabel main", "Window main", "Webview main",
                                              "WebviewWindow main"};

class BuiltinEvents : public EventsTest {
protected:
    // Registers seven listeners in the main page for one event. "App" and "Window other" are there
    // to show that they stay silent when an event is bound to the main window.
    Listeners listen_all(const std::string& event) {
        Listeners l;
        const std::vector<std::pair<std::string, EventTarget>> targets = {
            {"Any", any()},
            {"AnyLabel main", any_label("main")},
            {"App", app_target()},
            {"Window main", window("main")},
            {"Webview main", webview("main")},
            {"WebviewWindow main", webview_window("main")},
            {"Window other", window("other")},
        };
        for (const auto& [name, target] : targets) {
            l.names[listen(*main, event, target)] = name;
        }
        return l;
    }

    // Exactly one delivery of `event` since `from`.
    static Delivery one(const HeadlessWebview& view, std::string_view event, std::size_t from) {
        auto got = deliveries_of(view, event, from);
        EXPECT_EQ(got.size(), 1U) << event;
        // With no delivery an empty one is returned, so the caller's checks fail in the ordinary
        // way and nothing is read past the end of the list.
        return got.empty() ? Delivery{} : got.front();
    }
};

TEST_F(BuiltinEvents, ResizeMoveFocusBlurAndThemeGoByTheWindowRule) {
    auto* window = app.host.window("main");
    struct Case {
        std::string event;
        std::function<void()> act;
        // A function and not a value, because the expected sizes and positions are taken from the
        // window itself once the action has been carried out.
        std::function<json()> payload; // read after the action
    };
    // All cases run in this order on one shell. The blur makes the focus after it a change, and
    // the switch to dark does the same for the switch back to light.
    const std::vector<Case> cases = {
        {"skiff://resize", [&] { app.host.user_resize("main", 1000, 700); },
         [&] {
             return json{{"width", window->inner_size().width},
                         {"height", window->inner_size().height}};
         }},
        {"skiff://move", [&] { app.host.user_move("main", 40, 50); },
         [&] {
             return json{{"x", window->outer_position().x}, {"y", window->outer_position().y}};
         }},
        {"skiff://blur", [&] { app.host.user_blur("main"); }, [] { return json(nullptr); }},
        {"skiff://focus", [&] { app.host.user_focus("main"); }, [] { return json(nullptr); }},
        {"skiff://theme-changed", [&] { app.host.set_system_theme(host::Theme::dark); },
         [] { return json("dark"); }},
        {"skiff://theme-changed", [&] { app.host.set_system_theme(host::Theme::light); },
         [] { return json("light"); }},
    };
    std::map<std::string, Listeners> listeners;
    for (const auto& c : cases) {
        // theme-changed occurs twice but may be registered only once. A second listen_all() would
        // overwrite the recorded names while the first listeners stayed active, and their ids
        // would then be unknown to reached().
        if (!listeners.contains(c.event)) {
            listeners[c.event] = listen_all(c.event);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const auto before = main->evaluated().size();
        c.act();
        app.host.run_until_idle();
        const Delivery d = one(*main, c.event, before);
        EXPECT_EQ(d.payload, c.payload());
        EXPECT_EQ(listeners[c.event].reached(d), window_rule);
    }
}

TEST_F(BuiltinEvents, AScaleChangeCarriesTheFactorAndTheNewPhysicalSize) {
    auto scale = listen_all("skiff://scale-change");
    auto resize = listen_all("skiff://resize");
    const auto before = main->evaluated().size();
    // Monitor 1 is the second one, with scale factor 2. This one move raises both a scale change
    // and a resize.
    app.host.move_to_monitor("main", 1);
    app.host.run_until_idle();
    const auto size = app.host.window("main")->inner_size();
    ASSERT_EQ(size.width, 2560U); // 1280 points at scale factor 2

    const Delivery d = one(*main, "skiff://scale-change", before);
    EXPECT_EQ(d.payload, (json{{"scaleFactor", 2.0},
                               {"size", {{"width", size.width}, {"height", size.height}}}}));
    // Checked apart from the payload, because the JSON library treats 2 and 2.0 as equal and the
    // comparison above would pass for an integer.
    EXPECT_TRUE(d.payload["scaleFactor"].is_number_float());
    EXPECT_EQ(scale.reached(d), window_rule);
    // The size in points is unchanged but the size in pixels doubled, so resize listeners must
    // hear of it too, with the same figures as in the scale event.
    const Delivery r = one(*main, "skiff://resize", before);
    EXPECT_EQ(r.payload, (json{{"width", size.width}, {"height", size.height}}));
    EXPECT_EQ(resize.reached(r), window_rule);
}

TEST_F(BuiltinEvents, FileDragsGoToEveryTargetBoundToTheWindowsLabel) {
    std::map<std::string, Listeners> listeners;
    for (const char* name :
         {"skiff://drag-enter", "skiff://drag-over", "skiff://drag-drop", "skiff://drag-leave"}) {
        listeners[name] = listen_all(name);
    }
    // The space and the accented letters must come through to the page unchanged.
    const std::string path = "/home/user/Résumé 1.pdf";
    const auto before = main->evaluated().size();
    main->drag(host::DragKind::enter, {path}, 12, 34);
    main->drag(host::DragKind::over, {}, 15, 40);
    main->drag(host::DragKind::drop, {path}, 15, 40);
    main->drag(host::DragKind::leave, {}, 0, 0);
    app.host.run_until_idle();

    // Not filtered by name, so the loop below also checks that the four events arrive in the order
    // of the user's actions.
    const auto got = deliveries(*main, before);
    ASSERT_EQ(got.size(), 4U);
    // Only enter and drop carry paths, over has just the position, and leave has no payload. A
    // page that needs the paths while the drag hovers must keep them from the enter event.
    const std::vector<std::pair<std::string, json>> expected = {
        {"skiff://drag-enter", {{"paths", {path}}, {"position", {{"x", 12.0}, {"y", 34.0}}}}},
        {"skiff://drag-over", {{"position", {{"x", 15.0}, {"y", 40.0}}}}},
        {"skiff://drag-drop", {{"paths", {path}}, {"position", {{"x", 15.0}, {"y", 40.0}}}}},
        {"skiff://drag-leave", nullptr},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(got[i].event, expected[i].first);
        EXPECT_EQ(got[i].payload, expected[i].second);
        // Each of the four events has its own seven listeners, so the names are looked up in the
        // table of the event that was delivered.
        EXPECT_EQ(listeners[got[i].event].reached(got[i]), any_label_main);
    }
    // Positions are floating point, as the physical position they are carried as.
    EXPECT_TRUE(got[0].payload["position"]["x"].is_number_float());
}

TEST_F(BuiltinEvents, CreatingAWindowRaisesWindowCreatedThenWebviewCreatedForEverybody) {
    auto created = listen_all("skiff://window-created");
    auto attached = listen_all("skiff://webview-created");
    // Taken before open_window(), which runs the loop itself, so both creation events fall after
    // this mark.
    const auto before = main->evaluated().size();
    ASSERT_NE(open_window("second"), nullptr);
    const auto got = deliveries(*main, before);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].event, "skiff://window-created");
    EXPECT_EQ(got[0].payload, (json{{"label", "second"}}));
    // Equal to the full number of listeners: creation events do not follow the window rule and
    // also reach App and listeners for other labels.
    EXPECT_EQ(got[0].ids.size(), created.names.size());
    EXPECT_EQ(got[1].event, "skiff://webview-created");
    EXPECT_EQ(got[1].payload, (json{{"label", "second"}}));
    EXPECT_EQ(got[1].ids.size(), attached.names.size());
}

TEST_F(BuiltinEvents, AWindowWithoutAWebViewRaisesNoWebviewCreated) {
    listen_all("skiff://webview-created");
    const auto before = main->evaluated().size();
    auto settings = app.shell.context().settings.app.windows.front();
    settings.label = "bare";
    // Stops where open_window() would go on to create the web view, so the window exists without a
    // page.
    ASSERT_TRUE(app.shell.windows().create(settings));
    app.host.run_until_idle();
    EXPECT_TRUE(deliveries_of(*main, "skiff://webview-created", before).empty());
}

// ---- Close requests ------------------------------------------------------------------------

struct CloseCase {
    const char* name;
    std::optional<EventTarget> listener; // of "skiff://close-requested" in the main page
    bool held;
};

class CloseHold : public BuiltinEvents, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseHold, OnlyAWindowOrWebviewWindowListenerOfTheLabelKeepsTheWindowOpen) {
    const auto& param = GetParam();
    std::optional<std::uint32_t> id;
    if (param.listener) {
        id = listen(*main, "skiff://close-requested", *param.listener);
    }
    auto* family = dynamic_cast<commands::EventFamily*>(
        app.shell.families().find(commands::event_family_name));
    ASSERT_NE(family, nullptr);
    // The answer depends on the registered listeners alone and is known before the user asks to
    // close.
    EXPECT_EQ(family->holds_close("main"), param.held);

    const auto before = main->evaluated().size();
    app.host.user_close("main");
    app.host.run_until_idle();
    EXPECT_EQ(app.host.window("main") != nullptr, param.held);
    // The main window is the only one here, so the application ends exactly when the close goes
    // through.
    EXPECT_EQ(app.host.ended(), !param.held);
    // Either way the page heard the request before the window went, if it listened at all.
    const auto got = deliveries_of(*main, "skiff://close-requested", before);
    if (param.listener) {
        ASSERT_EQ(got.size(), 1U);
        EXPECT_TRUE(got[0].payload.is_null());
        // Being told and holding are different things. An Any listener matches and is named in the
        // script, yet the window closes. A Webview listener for "main" does not match, so the page
        // gets the script with an empty array.
        const bool matches = bridge::window_event_matches("main", *param.listener);
        EXPECT_EQ(got[0].ids,
                  matches ? std::vector<std::uint32_t>{*id} : std::vector<std::uint32_t>{});
    } else {
        EXPECT_TRUE(got.empty());
    }
}

// Only the two kinds that name the window itself hold it. Listeners with a broader target can
// watch close requests but do not keep the window open.
INSTANTIATE_TEST_SUITE_P(
    Listeners, CloseHold,
    ::testing::Values(CloseCase{"None", std::nullopt, false}, CloseCase{"Any", any(), false},
                      CloseCase{"WindowMain", window("main"), true},
                      CloseCase{"WebviewWindowMain", webview_window("main"), true},
                      CloseCase{"WebviewMain", webview("main"), false},
                      CloseCase{"AnyLabelMain", any_label("main"), false},
                      CloseCase{"WindowOther", window("other"), false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BuiltinEvents, AHeldCloseIsReleasedByUnlistenAndAnotherWebViewsListenerHoldsToo) {
    HeadlessWebview* second = open_window("second");
    ASSERT_NE(second, nullptr);
    // The second page holds the main window's close; the main page only watches.
    const auto holder = listen(*second, "skiff://close-requested", webview_window("main"));
    // An Any listener is told of the request but does not hold, so it cannot be what keeps the
    // window open in the first half.
    const auto watcher = listen(*main, "skiff://close-requested", any());
    auto before = second->evaluated().size();
    app.host.user_close("main");
    app.host.run_until_idle();
    ASSERT_NE(app.host.window("main"), nullptr);
    const auto got = deliveries_of(*second, "skiff://close-requested", before);
    ASSERT_EQ(got.size(), 1U);
    // The main page's watcher has its own script in its own web view, so this one names the holder
    // alone.
    EXPECT_EQ(got[0].ids, std::vector<std::uint32_t>{holder});

    // With the holder gone only the watcher is left, so the same user action now closes the
    // window.
    ASSERT_TRUE(
        call(*second, "unlisten", {{"event", "skiff://close-requested"}, {"eventId", holder}}).ok);
    before = main->evaluated().size();
    app.host.user_close("main");
    app.host.run_until_idle();
    EXPECT_EQ(app.host.window("main"), nullptr);
    // The second window is untouched and is the only label the shell still lists.
    EXPECT_EQ(app.shell.windows().labels(), std::vector<std::string>{"second"});
    const auto heard = deliveries_of(*main, "skiff://close-requested", before);
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].ids, std::vector<std::uint32_t>{watcher});
}

// The application menu's Close Window (chosen or by its shortcut) takes the user's close path;
// Quit does not ask the window at all.
TEST_F(BuiltinEvents, CloseWindowFromTheMenuIsHeldByAListeningPageAndQuitIsNot) {
    const auto id = listen(*main, "skiff://close-requested", window("main"));
    std::string close_item;
    for (const auto& sub : app.host.menu_bar()->entries) {
        if (sub.text == "File") {
            // Close Window is the only entry of the File menu. at() throws if that menu is empty,
            // where plain indexing would read past its end.
            close_item = sub.entries.at(0).id;
        }
    }
    auto before = main->evaluated().size();
    ASSERT_TRUE(app.host.choose_menu_item(close_item));
    app.host.run_until_idle();
    // The same item reached by its shortcut. The window must still be there after both attempts,
    // and the page must have heard each of them.
    EXPECT_TRUE(main->key_not_taken_by_page(host::key_modifier::control, "w"));
    app.host.run_until_idle();
    ASSERT_NE(app.host.window("main"), nullptr);
    const auto heard = deliveries_of(*main, "skiff://close-requested", before);
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].ids, std::vector<std::uint32_t>{id});
    EXPECT_EQ(heard[1].ids, std::vector<std::uint32_t>{id});

    // A new mark, so that the two held requests above are not counted against Quit.
    before = main->evaluated().size();
    // The listener that held both closes is still registered, yet Quit ends the application with
    // status 0 and sends the page no close request.
    EXPECT_TRUE(main->key_not_taken_by_page(host::key_modifier::control, "q"));
    app.host.run_until_idle();
    EXPECT_TRUE(app.host.ended());
    EXPECT_EQ(app.host.status(), 0);
    EXPECT_TRUE(deliveries_of(*main, "skiff://close-requested", before).empty());
}

TEST_F(BuiltinEvents, CloseWindowFromTheMenuClosesAWindowNobodyHolds) {
    // Without a listener, the shortcut that was held in the test above closes the last window, and
    // the application ends with it.
    EXPECT_TRUE(main->key_not_taken_by_page(host::key_modifier::control, "w"));
    app.host.run_until_idle();
    EXPECT_EQ(app.host.window("main"), nullptr);
    EXPECT_TRUE(app.host.ended());
    EXPECT_EQ(app.host.status(), 0);
}

TEST_F(BuiltinEvents, DestroyedReachesOtherWindowsListenersByTheWindowRule) {
    HeadlessWebview* second = open_window("second");
    ASSERT_NE(second, nullptr);
    // These listeners are in the second page because that page outlives the main window.
    const auto any_id = listen(*second, "skiff://destroyed", any());
    const auto for_main = listen(*second, "skiff://destroyed", window("main"));
    // Bound to a window that stays open, so its id must be missing from the delivery for the main
    // window.
    listen(*second, "skiff://destroyed", window("second"));
    const auto before = second->evaluated().size();
    app.host.user_close("main");
    app.host.run_until_idle();
    const auto got = deliveries_of(*second, "skiff://destroyed", before);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_TRUE(got[0].payload.is_null());
    // One script names both matching listeners. Their order is left open, so they are compared as
    // a set.
    EXPECT_EQ(ids_of(got[0]), (Ids{any_id, for_main}));
}

} // namespace
