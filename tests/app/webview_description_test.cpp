/*
 * Checks how the settings and one window entry become the description from which a web view is
 * made, and how the page script's settings are picked by label. The start address, scheme
 * handlers, scripts and window options are each followed into the resulting description. The
 * makers passed in write down their arguments, which shows how often and in what order they are
 * called.
 */
#include "app/webview_description.hpp"
#include "test_support/null_services.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velta;
using app::describe_webview;
using app::WebviewMakers;

// Gives each test its own copy of the settings, which it may change without touching another test.
config::AppSettings test_settings() {
    return config::build_context(test_support::test_inputs())->settings;
}

struct UrlCase {
    config::WebviewUrl url;
    const char* expected;
};

TEST(WebviewDescription, TheStartAddressComesFromTheWindowEntry) {
    // App paths end up under the local host with exactly one slash after it, whether or not they
    // began with one, and an empty path gives the root. Full addresses go through unchanged,
    // whatever their scheme.
    const std::vector<UrlCase> cases{
        {config::WebviewUrl::app_path("index.html"), "skiff://localhost/index.html"},
        {config::WebviewUrl::app_path("/pages/a.html"), "skiff://localhost/pages/a.html"},
        {config::WebviewUrl::app_path(""), "skiff://localhost/"},
        {*config::WebviewUrl::parse("https://velta.app/app/"), "https://velta.app/app/"},
        {*config::WebviewUrl::parse("ipc://localhost/x"), "ipc://localhost/x"},
    };
    const auto settings = test_settings();
    for (const auto& c : cases) {
        config::WindowSettings window;
        window.url = c.url;
        EXPECT_EQ(describe_webview(settings, window, {}).url, c.expected) << c.expected;
    }
}

// Each registered scheme gets one handler per web view, made from the web view's label and the
// origin of its start address; the scripts are made once, from the label.
TEST(WebviewDescription, SchemesAndScriptsAreMadeOncePerWebViewFromItsLabelAndOrigin) {
    std::vector<std::string> made;
    WebviewMakers makers;
    for (const char* name : {"ipc", "skiff"}) {
        makers.schemes.emplace_back(
            name, [&made, name](const std::string& label, const std::string& origin) {
                made.push_back(std::string(name) + " " + label + " " + origin);
                return host::SchemeHandler{};
            });
    }
    makers.init_scripts = [&made](const std::string& label) {
        made.push_back("scripts " + label);
        // Two blank scripts are enough, as only their number is checked in the description.
        return std::vector<host::InitScript>(2);
    };
    config::WindowSettings window;
    window.label = "second";
    window.url = *config::WebviewUrl::parse("https://velta.app/app/inbox");

    const auto spec = describe_webview(test_settings(), window, makers);

    EXPECT_EQ(made, (std::vector<std::string>{"ipc second https://velta.app",
                                              "skiff second https://velta.app", "scripts second"}));
    ASSERT_EQ(spec.schemes.size(), 2U);
    EXPECT_EQ(spec.schemes[0].name, "ipc");
    EXPECT_EQ(spec.schemes[1].name, "skiff");
    EXPECT_EQ(spec.init_scripts.size(), 2U);
    EXPECT_EQ(spec.label, "second");
    EXPECT_EQ(spec.message_handler, "ipc");
}

TEST(WebviewDescription, WithoutMakersTheWebViewHasNoSchemesAndNoScripts) {
    const auto spec = describe_webview(test_settings(), config::WindowSettings{}, {});
    EXPECT_TRUE(spec.schemes.empty());
    EXPECT_TRUE(spec.init_scripts.empty());
}

TEST(WebviewDescription, TheWindowsOwnOptionsAreCarriedOver) {
    config::WindowSettings window;
    window.incognito = true;
    window.javascript_disabled = true;
    window.drag_drop_enabled = false;
    window.user_agent = "Velta-Test/1";
    window.proxy_url = *web::parse_url("http://127.0.0.1:3128");
    window.background_color =
        config::Color{.red = 0x11, .green = 0x22, .blue = 0x33, .alpha = 0x44};

    const auto spec = describe_webview(test_settings(), window, {});

    EXPECT_TRUE(spec.incognito);
    EXPECT_TRUE(spec.javascript_disabled);
    EXPECT_FALSE(spec.drag_drop_enabled);
    EXPECT_EQ(spec.user_agent, "Velta-Test/1");
    // Parsing gives the proxy address the root path, hence the final slash that the input lacks.
    EXPECT_EQ(spec.proxy_url, "http://127.0.0.1:3128/");
    // Red is the highest byte and alpha the lowest: 0x11, 0x22, 0x33, 0x44 pack to 0x11223344.
    // Four different values make any swapped pair visible.
    EXPECT_EQ(spec.background_rgba, 0x11223344U);
}

TEST(PageScriptSettings, ZoomKeysFollowTheWindowEntryOfTheSameLabelOnly) {
    auto settings = test_settings();
    settings.app.windows.front().zoom_hotkeys_enabled = true;
    const std::string main = settings.app.windows.front().label;
    EXPECT_TRUE(app::page_script_settings(settings, main).zoom_hotkeys_enabled);
    // The longer label begins with the real one, so matching by prefix instead of the whole label
    // would fail here.
    EXPECT_FALSE(app::page_script_settings(settings, main + "-other").zoom_hotkeys_enabled);
    EXPECT_EQ(app::page_script_settings(settings, main).pattern,
              (nlohmann::json{{"pattern", settings.app.security.isolation_pattern}}));
}

} // namespace
