/*
 * Checks the JavaScript that is injected into pages: which scripts there are, in what order, and
 * how C++ values are written into them. Most tests fill a `PageScriptInputs`, call
 * `build_init_scripts` and search the sources for short marker texts. Several rely on fixed
 * positions: the transport is at 2, the metadata at 3, the core bundle at 4, and family scripts
 * start at 5, with the optional zoom script last. A script added before the families therefore
 * shifts the indices used here. The remaining tests cover the escaping of values and the making of
 * invoke keys.
 */
#include "bridge/page_scripts.hpp"
#include "support/z85.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>

namespace velta::bridge {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

PageScriptInputs inputs_for(std::string os_name) {
    PageScriptInputs inputs;
    // Twenty characters, as in a real key, but with an apostrophe and a backslash, the two
    // characters that need escaping inside a single-quoted JavaScript string.
    inputs.invoke_key = "k3y'\\0123456789abcde";
    inputs.os_name = std::move(os_name);
    // Reads the name back from `inputs` because the parameter has been moved from.
    inputs.family_scripts = builtin_family_scripts(inputs.os_name);
    return inputs;
}

// What each script of the list must define; the list is identified by content because the
// order is what the page depends on (a transport before the core, the core before families).
struct Expected {
    // Used only to label a failure; the marker is what gets compared.
    std::string_view name;
    std::string_view marker;
};

TEST(PageScripts, ListIsInInjectionOrderAndMainFrameOnly) {
    PageScriptInputs inputs = inputs_for("linux");
    inputs.zoom_hotkeys_enabled = true;
    const auto scripts = build_init_scripts(inputs);

    // Five fixed scripts, five built-in families and the zoom script, which is in the list only
    // because the flag is set above.
    const Expected expected[] = {
        {"shim", "defineProperty(window, 'ipc'"},
        {"bootstrap", "'isSkiff'"},
        {"transport", "'postMessage'"},
        {"metadata", "currentWebview"},
        {"core bundle", "'__SKIFF_PATTERN__'"},
        {"opener", "plugin:opener|open_url"},
        {"path", "plugins, 'path'"},
        {"event", "__SKIFF_EVENT_PLUGIN_INTERNALS__"},
        {"window", "data-skiff-drag-region"},
        {"webview", "plugin:webview|print"},
        {"zoom", "plugin:webview|set_webview_zoom"},
    };
    // Has to stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(scripts.size(), std::size(expected));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_TRUE(contains(scripts[i].source, expected[i].marker));
        EXPECT_TRUE(scripts[i].main_frame_only);
    }
}

TEST(PageScripts, CoreBundleRunsItsPartsInOrder) {
    PageScriptInputs inputs = inputs_for("linux");
    // Without this flag the freeze code is left out, and the check for non-empty parts needs all
    // five to have text.
    inputs.freeze_prototype = true;
    const std::string bundle = build_init_scripts(inputs)[4].source;
    const CoreBundleParts parts = core_bundle_parts(inputs);
    std::size_t previous = 0;
    for (const std::string* part : {&parts.freeze_prototype, &parts.pattern, &parts.dispatcher,
                                    &parts.core, &parts.event_initialisation}) {
        // An empty string is found at offset 0 in any text, so an empty part would make the search
        // below meaningless.
        ASSERT_FALSE(part->empty());
        const std::size_t at = bundle.find(*part);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, previous);
        // Set to the end of the part, so the next one must start after it and not merely after its
        // beginning.
        previous = at + part->size();
    }
}

TEST(PageScripts, PrototypeFreezeOnlyWhenEnabled) {
    PageScriptInputs inputs = inputs_for("linux");
    EXPECT_FALSE(contains(build_init_scripts(inputs)[4].source, "Object.freeze(Object.prototype)"));
    inputs.freeze_prototype = true;
    EXPECT_TRUE(contains(build_init_scripts(inputs)[4].source, "Object.freeze(Object.prototype)"));
}

TEST(PageScripts, ZoomScriptOnlyWhenEnabled) {
    PageScriptInputs inputs = inputs_for("macos");
    const auto without = build_init_scripts(inputs);
    inputs.zoom_hotkeys_enabled = true;
    const auto with = build_init_scripts(inputs);
    // The flag adds exactly one script, and `back()` below shows that it goes at the end, after
    // the families.
    ASSERT_EQ(with.size(), without.size() + 1);
    for (const auto& script : without) {
        EXPECT_FALSE(contains(script.source, "set_webview_zoom"));
    }
    EXPECT_TRUE(contains(with.back().source, "set_webview_zoom"));
    EXPECT_TRUE(contains(with.back().source, "JSON.parse('\"macos\"')"));
}

TEST(PageScripts, FamilyScriptsAreWrappedInRegistrationOrder) {
    PageScriptInputs inputs = inputs_for("linux");
    inputs.family_scripts = {"first();\n", "second(); // no newline at the end"};
    const auto scripts = build_init_scripts(inputs);
    // Five fixed scripts and the two given here; the zoom script is off by default.
    ASSERT_EQ(scripts.size(), 7U);
    // The first script already ends in a newline and gets no second one; the next has none, so one
    // is added before the closing text.
    EXPECT_EQ(scripts[5].source, "(function () { first();\n })();");
    // The closing text must not end up inside the trailing line comment.
    EXPECT_EQ(scripts[6].source, "(function () { second(); // no newline at the end\n })();");
}

TEST(PageScripts, EveryPlaceholderIsFilledForEveryPlatform) {
    for (const char* os : {"linux", "macos", "windows", "android"}) {
        SCOPED_TRACE(os);
        PageScriptInputs inputs = inputs_for(os);
        // Both optional pieces are switched on so that their templates are checked too.
        inputs.zoom_hotkeys_enabled = true;
        inputs.freeze_prototype = true;
        for (const auto& script : build_init_scripts(inputs)) {
            EXPECT_FALSE(contains(script.source, "__TEMPLATE_")) << script.source;
            EXPECT_FALSE(contains(script.source, "__RAW_")) << script.source;
        }
    }
}

TEST(PageScripts, ValuesAreWrittenIntoTheirScripts) {
    PageScriptInputs inputs = inputs_for("macos");
    inputs.window_label = "w'1";
    inputs.webview_label = "v\\1";
    inputs.use_https_scheme = true;
    const auto scripts = build_init_scripts(inputs);
    EXPECT_TRUE(contains(scripts[2].source, js_template_value(inputs.invoke_key)));
    EXPECT_TRUE(contains(scripts[2].source, "JSON.parse('\"plugin:__SKIFF_CHANNEL__|fetch\"')"));
    EXPECT_TRUE(contains(scripts[3].source, "JSON.parse('\"w\\'1\"')"));
    // The label has one backslash. JSON writes it as two, and the JavaScript string doubles each
    // of those, which gives four.
    EXPECT_TRUE(contains(scripts[3].source, "JSON.parse('\"v\\\\\\\\1\"')"));
    EXPECT_TRUE(contains(scripts[4].source, "JSON.parse('{\"pattern\":\"brownfield\"}')"));
    EXPECT_TRUE(contains(scripts[4].source, "JSON.parse('\"https\"')"));
    // The key is written into the transport only.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (i != 2) {
            // Searches for the part of the key without special characters, so a copy is found
            // whether or not it was escaped.
            EXPECT_FALSE(contains(scripts[i].source, "0123456789abcde")) << i;
        }
    }
}

TEST(PageScripts, PathSeparatorsFollowThePlatform) {
    EXPECT_TRUE(contains(path_family_script("linux"), "sep: JSON.parse('\"/\"')"));
    EXPECT_TRUE(contains(path_family_script("linux"), "delimiter: JSON.parse('\":\"')"));
    // The Windows separator is a single backslash, which becomes four in the script after the JSON
    // and JavaScript escaping.
    EXPECT_TRUE(contains(path_family_script("windows"), "sep: JSON.parse('\"\\\\\\\\\"')"));
    EXPECT_TRUE(contains(path_family_script("windows"), "delimiter: JSON.parse('\";\"')"));
}

TEST(JsTemplateValue, EscapesBackslashesAndApostrophes) {
    struct Case {
        nlohmann::json value;
        std::string_view expected;
    };
    // Values are encoded twice: first as JSON, then with backslashes and apostrophes escaped for
    // the single-quoted string. So `a\b` ends up with four backslashes, and a quote, `\"` in JSON,
    // becomes `\\"`. UTF-8 text passes unchanged, while a byte that is not valid UTF-8 becomes
    // U+FFFD (EF BF BD).
    const Case cases[] = {
        {"macos", R"(JSON.parse('"macos"'))"},
        {"a\\b", R"(JSON.parse('"a\\\\b"'))"},
        {"it's", R"(JSON.parse('"it\'s"'))"},
        {"say \"hi\"", R"(JSON.parse('"say \\"hi\\""'))"},
        {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
        {"\x01", R"(JSON.parse('"\\u0001"'))"},
        {"caf\xc3\xa9 \xe2\x80\xa8", "JSON.parse('\"caf\xc3\xa9 \xe2\x80\xa8\"')"},
        {"bad \xff byte", "JSON.parse('\"bad \xef\xbf\xbd byte\"')"},
        {"", R"(JSON.parse('""'))"},
        {nullptr, R"(JSON.parse('null'))"},
        {42, R"(JSON.parse('42'))"},
        {nlohmann::json{{"pattern", "brownfield"}}, R"(JSON.parse('{"pattern":"brownfield"}'))"},
        {nlohmann::json::array({"\\'", 1}), R"(JSON.parse('["\\\\\'",1]'))"},
    };
    for (const auto& c : cases) {
        // Plain `dump` throws on invalid UTF-8, which one case contains, so the trace message uses
        // the replacing handler.
        SCOPED_TRACE(c.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        EXPECT_EQ(js_template_value(c.value), c.expected);
    }
}

TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
    constexpr std::string_view alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    // Several keys are made so that a constant or repeated one shows up as a set smaller than 8.
    for (int i = 0; i < 8; ++i) {
        const auto made = make_invoke_key();
        ASSERT_TRUE(made) << made.error().message;
        const std::string& key = *made;
        // Z85 turns each 4 bytes into 5 characters, so 16 bytes give 20.
        ASSERT_EQ(key.size(), 20U);
        EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
        const auto bytes = z85_decode(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_EQ(bytes->size(), 16U);
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 8U);
}

} // namespace
} // namespace velta::bridge
