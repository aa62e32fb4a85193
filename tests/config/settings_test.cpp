/*
 * Checks the configuration the program derives from a small record of build inputs: the window
 * record, the application settings, the context and the package identity. The tests share one
 * constant set of inputs and copy it before changing a field, so no case leaks into another. The
 * window tests compare the serialized record with a JSON literal, which serves both as the
 * program's expected values and as the base for the expected defaults. Builders give either a
 * value or an error, so tests that read a result assert success first.
 */
#include "config/context.hpp"
#include "config/settings.hpp"

#include <gtest/gtest.h>

namespace {

using velta::config::BuildInputs;

// Fields not named here, web_data_store among them, keep the defaults of the record. A test that
// needs another value copies this constant and sets the field on the copy.
constexpr BuildInputs workspace{
    .workspace_url = "https://velta.app/app/", .identifier = "app.velta.desktop", .proxy_url = ""};

// The record's keys in declaration order, with the program's value for the window `main`.
const char* const program_window_json = R"({
  "label": "main", "create": true, "url": "https://velta.app/app/", "userAgent": null,
  "dragDropEnabled": true, "center": false, "x": null, "y": null, "width": 1280.0,
  "height": 860.0, "minWidth": null, "minHeight": null, "maxWidth": null, "maxHeight": null,
  "preventOverflow": null, "resizable": true, "maximizable": true, "minimizable": true,
  "closable": true, "title": "VELTA", "fullscreen": false, "focus": true, "focusable": true,
  "transparent": false, "maximized": false, "visible": true, "decorations": true,
  "alwaysOnBottom": false, "alwaysOnTop": false, "visibleOnAllWorkspaces": false,
  "contentProtected": false, "skipTaskbar": false, "windowClassname": null, "theme": null,
  "titleBarStyle": "Visible", "trafficLightPosition": null, "hiddenTitle": false,
  "acceptFirstMouse": false, "tabbingIdentifier": null, "additionalBrowserArgs": null,
  "shadow": true, "windowEffects": null, "incognito": false, "parent": null, "proxyUrl": null,
  "zoomHotkeysEnabled": false, "browserExtensionsEnabled": false, "useHttpsScheme": false,
  "devtools": null, "backgroundColor": null, "backgroundThrottling": null,
  "javascriptDisabled": false, "allowLinkPreview": true, "disableInputAccessoryView": false,
  "dataDirectory": null, "dataStoreIdentifier": null, "scrollBarStyle": "default",
  "activityName": null, "createdByActivityName": null, "requestedBySceneIdentifier": null,
  "generalAutofillEnabled": true
})";

// Goes through JSON so that one comparison covers names, order and values together.
TEST(WindowSettings, ProgramEntryHasEveryFieldInDeclarationOrder) {
    auto window = velta::config::program_window_settings(workspace);
    ASSERT_TRUE(window) << window.error().message;
    // ordered_json keeps keys as they were inserted. The plain json type would sort them and hide
    // a field that is out of place.
    const auto expected = nlohmann::ordered_json::parse(program_window_json);
    const auto actual = velta::config::to_json(*window);
    // Nulls count as well: an unset field must be written as null, not left out. A new field in
    // the record therefore needs a new entry in the literal and a higher count here.
    ASSERT_EQ(actual.size(), 61U);
    std::vector<std::string> expected_keys;
    std::vector<std::string> actual_keys;
    for (const auto& [key, value] : expected.items()) {
        expected_keys.push_back(key);
    }
    for (const auto& [key, value] : actual.items()) {
        actual_keys.push_back(key);
    }
    // Comparing the bare names before the whole objects makes a missing or misplaced key readable
    // in the failure, apart from any difference in values.
    EXPECT_EQ(actual_keys, expected_keys);
    EXPECT_EQ(actual, expected);
    // The JSON holds the address as a plain string, so the kind can only be checked on the record
    // itself.
    EXPECT_EQ(window->url.kind, velta::config::WebviewUrl::Kind::external);
}

// Overwrites four keys of the program's literal to get the expected defaults, so a change to any
// other default fails here. Assigning to a key that exists leaves it in its place, which keeps the
// order intact.
TEST(WindowSettings, RecordDefaultsDifferOnlyInAddressTitleAndSize) {
    const auto defaults = velta::config::to_json(velta::config::WindowSettings{});
    auto program = nlohmann::ordered_json::parse(program_window_json);
    program["url"] = "index.html";
    program["title"] = "Skiff App";
    program["width"] = 800.0;
    program["height"] = 600.0;
    EXPECT_EQ(defaults, program);
    EXPECT_EQ(velta::config::WindowSettings{}.url.kind, velta::config::WebviewUrl::Kind::app);
}

TEST(WindowSettings, ProxyAddressComesFromTheBuild) {
    BuildInputs inputs = workspace;
    inputs.proxy_url = "http://127.0.0.1:3128";
    auto window = velta::config::program_window_settings(inputs);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->proxy_url);
    // The slash at the end shows that the address was parsed and written out again: a URL with a
    // host and no path gets the path "/".
    EXPECT_EQ(window->proxy_url->href(), "http://127.0.0.1:3128/");
}

// The store is either the word incognito or 32 hex digits, read in pairs into 16 bytes: "00ff10"
// starts the array with 0x00, 0xff, 0x10. Digits may be upper or lower case and give the same
// bytes.
TEST(WindowSettings, WebDataStoreComesFromTheBuild) {
    struct Case {
        const char* store;
        bool incognito;
        std::optional<std::array<std::uint8_t, 16>> identifier;
    };
    const Case cases[] = {
        {"", false, std::nullopt},
        {"incognito", true, std::nullopt},
        {"00ff10203040506070809aabbccddeef", false,
         std::array<std::uint8_t, 16>{0x00, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                      0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef}},
        {"00FF10203040506070809AABBCCDDEEF", false,
         std::array<std::uint8_t, 16>{0x00, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                      0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef}},
    };
    for (const Case& c : cases) {
        BuildInputs inputs = workspace;
        inputs.web_data_store = c.store;
        auto window = velta::config::program_window_settings(inputs);
        ASSERT_TRUE(window) << c.store;
        EXPECT_EQ(window->incognito, c.incognito) << c.store;
        EXPECT_EQ(window->data_store_identifier, c.identifier) << c.store;
    }
    // In turn: the keyword with a capital, 31 digits, 34 digits, and 32 characters ending in one
    // that is not a hex digit. So the keyword is case-sensitive although the digits are not, and
    // the length must match exactly.
    for (const char* bad :
         {"Incognito", "00ff10203040506070809aabbccddee", "00ff10203040506070809aabbccddeeff0",
          "00ff10203040506070809aabbccddeeg"}) {
        BuildInputs inputs = workspace;
        inputs.web_data_store = bad;
        auto window = velta::config::program_window_settings(inputs);
        ASSERT_FALSE(window) << bad;
        // The message quotes the rejected value unchanged, so whoever set it can recognize it.
        EXPECT_EQ(window.error().message, "invalid web data store `" + std::string(bad) +
                                              "`: expected incognito or 32 hex digits");
    }
}

TEST(AppSettings, SectionsHoldTheProgramValues) {
    auto settings = velta::config::make_app_settings(workspace);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->product_name, "VELTA");
    EXPECT_EQ(settings->version, "0.1.0");
    EXPECT_EQ(settings->identifier, "app.velta.desktop");
    EXPECT_FALSE(settings->main_binary_name);
    ASSERT_EQ(settings->app.windows.size(), 1U);
    EXPECT_EQ(settings->app.security.isolation_pattern, "brownfield");
    EXPECT_FALSE(settings->app.security.content_security_policy);
    EXPECT_FALSE(settings->app.security.freeze_prototype);
    EXPECT_FALSE(settings->app.security.local_file_scheme.enabled);
    EXPECT_FALSE(settings->app.global_bridge_object);
    EXPECT_FALSE(settings->app.tray_icon);
    EXPECT_EQ(settings->build.frontend_dist, "../dist");
    // The order of the icons is compared too. The extra parentheses keep the commas of the braced
    // list from splitting the macro's arguments.
    EXPECT_EQ(
        settings->bundle.icon_files,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.png"}));
    EXPECT_FALSE(settings->bundle.copyright);
    EXPECT_FALSE(settings->bundle.publisher);
    EXPECT_TRUE(settings->plugins.empty());
}

TEST(AppContext, CarriesIdentityIconAndSettings) {
    auto context = velta::config::build_context(workspace);
    ASSERT_TRUE(context) << context.error().message;
    // The display name here and package_name below are separate fields with different values.
    EXPECT_EQ(context->package.name, "VELTA");
    EXPECT_EQ(context->package.version.to_string(), "0.1.0");
    EXPECT_EQ(context->package.version.major, 0U);
    EXPECT_EQ(context->package.version.minor, 1U);
    EXPECT_TRUE(context->package.version.pre_release.empty());
    EXPECT_EQ(context->package.authors, "VELTA");
    EXPECT_EQ(context->package.description, "VELTA desktop workspace");
    EXPECT_EQ(context->package.package_name, "velta-desktop");
    EXPECT_EQ(context->isolation_pattern(), "brownfield");
    EXPECT_FALSE(context->app_icon);
    EXPECT_FALSE(context->global_bridge_scripts);

    const auto icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 by 32 pixels at 4 bytes each make 4096. This must be an assertion that stops the test,
    // because the loop relies on a multiple of four to read up to i + 3.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // Each step is one pixel, and all must be the same opaque dark grey. ASSERT ends the test at
    // the first wrong byte instead of reporting thousands.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        ASSERT_EQ(icon.rgba[i], 0x12);
        ASSERT_EQ(icon.rgba[i + 1], 0x12);
        ASSERT_EQ(icon.rgba[i + 2], 0x12);
        ASSERT_EQ(icon.rgba[i + 3], 0xFF);
    }
    // Static data referenced in place, not a copy per context.
    EXPECT_EQ(icon.rgba.data(), velta::config::default_window_icon().rgba.data());
}

// Among the addresses are a host with a space, text without a scheme and an IPv6 bracket that is
// not closed.
TEST(AppContext, ConstructionFailsOnAddressesThatDoNotParse) {
    for (const char* bad : {"https://exa mple.com/app/", "not a url", "https://[::1/app/", ""}) {
        BuildInputs inputs = workspace;
        inputs.workspace_url = bad;
        EXPECT_FALSE(velta::config::build_context(inputs)) << bad;
    }
    // The workspace address stays valid here, so the failure can only come from the proxy.
    BuildInputs bad_proxy = workspace;
    bad_proxy.proxy_url = "http://[bad";
    EXPECT_FALSE(velta::config::build_context(bad_proxy));
}

// Semantic versioning requires three numbers, so "0.1" falls short, and it allows no "v" in front.
TEST(PackageIdentity, RefusesAVersionThatIsNotSemantic) {
    EXPECT_TRUE(velta::config::make_package_identity("0.1.0"));
    EXPECT_FALSE(velta::config::make_package_identity("0.1"));
    EXPECT_FALSE(velta::config::make_package_identity("v0.1.0"));
}

} // namespace

namespace {

// Red lands in the highest byte and alpha in the lowest. Four different values make any swap of
// channels visible.
TEST(Color, PacksAsRedGreenBlueAlpha) {
    EXPECT_EQ(velta::config::packed_rgba({.red = 0x12, .green = 0x34, .blue = 0x56, .alpha = 0x78}),
              0x12345678U);
}

} // namespace
