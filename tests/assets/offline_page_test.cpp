/*
 * Renders the offline page from hand-made inputs and checks the resulting HTML as plain text, with
 * no browser involved. Text fields are cut out of the page by paragraph id, while links, the delay
 * and the theme are looked for as exact pieces of markup. The same pages show that inserted values
 * are escaped, that template fields are filled, and that nothing in the page would start a network
 * request. The tests share no state, since each one renders its own page.
 */
#include "assets/offline_page.hpp"
#include "config/build_values.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using velta::assets::offline_page_url;
using velta::assets::offline_reason_text;
using velta::assets::OfflinePageInputs;
using velta::assets::render_offline_page;
using velta::host::LoadFailureReason;
using velta::host::Theme;

// The text between `<p id="name">` and the next `</p>`.
std::string paragraph(const std::string& page, const std::string& id) {
    // The whole opening tag is matched, so a paragraph that gains a second attribute counts as
    // missing here.
    const std::string open = "<p id=\"" + id + "\">";
    const auto at = page.find(open);
    // The marker differs from the texts the tests expect, so an absent paragraph shows up as a
    // readable mismatch.
    if (at == std::string::npos) {
        return "<missing>";
    }
    const auto start = at + open.size();
    // Without a closing tag, find gives npos and the count becomes huge; substr then clamps it and
    // returns the rest of the page.
    return page.substr(start, page.find("</p>", start) - start);
}

TEST(OfflinePage, NamesEachReasonInPlainWordsWithTheServer) {
    const struct {
        LoadFailureReason reason;
        const char* text;
    } cases[] = {
        {LoadFailureReason::offline, "This computer is offline: it has no network connection."},
        {LoadFailureReason::host_not_found, "The server name velta.app could not be found."},
        {LoadFailureReason::certificate,
         "The security certificate of velta.app is not valid, so VELTA did not connect to it."},
        {LoadFailureReason::unreachable, "The server velta.app could not be reached."},
        {LoadFailureReason::timed_out, "The server velta.app did not answer in time."},
        {LoadFailureReason::server_error,
         "The server velta.app answered with an error or broke off the connection."},
    };
    for (const auto& c : cases) {
        const std::string page = render_offline_page(
            {.reason = c.reason, .failed_url = "https://velta.app/app/", .detail = "engine text"});
        EXPECT_EQ(paragraph(page, "reason"), c.text);
        EXPECT_EQ(paragraph(page, "detail"), "engine text");
    }
}

TEST(OfflinePage, RetriesTheFailedAddressAfterTheGivenDelayInTheGivenTheme) {
    const std::string page =
        render_offline_page({.reason = LoadFailureReason::unreachable,
                             .failed_url = "https://velta.app/app/projects?id=7&tab=2",
                             .detail = "",
                             .retry_in = std::chrono::seconds(40),
                             .theme = Theme::dark});
    // The ampersand between the two query parameters must appear as &amp; inside the attribute.
    // The match stops before the end of the tag, so further attributes may follow href.
    EXPECT_NE(page.find("<a id=\"retry\" href=\"https://velta.app/app/projects?id=7&amp;tab=2\""),
              std::string::npos);
    EXPECT_NE(page.find("<span id=\"seconds\">40</span>"), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"en\" data-theme=\"dark\">"), std::string::npos);
    // None of the inputs above contains braces, so a leftover pair could only come from the
    // template itself.
    EXPECT_EQ(page.find("{{"), std::string::npos) << "every field is filled";

    const std::string light =
        render_offline_page({.failed_url = "https://velta.app/app/", .theme = Theme::light});
    EXPECT_NE(light.find("<html lang=\"en\" data-theme=\"light\">"), std::string::npos);
}

// What the engine and the failed address say is text on the page, never markup, and a value
// that looks like a field stays as it is.
TEST(OfflinePage, WritesHostileTextAsText) {
    const std::string page =
        render_offline_page({.reason = LoadFailureReason::host_not_found,
                             .failed_url = "https://velta.app/app/\"><script>alert(1)</script>",
                             .detail = "</p><script>alert(2)</script>{{retry_url}}"});
    // If the detail's own </p> were written raw, paragraph() would stop there and return an empty
    // string. The braces survive because an inserted value is not searched for fields again.
    EXPECT_EQ(paragraph(page, "detail"),
              "&lt;/p&gt;&lt;script&gt;alert(2)&lt;/script&gt;{{retry_url}}");
    EXPECT_NE(page.find("href=\"https://velta.app/app/&quot;&gt;&lt;script&gt;"),
              std::string::npos);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(page.find("alert(2)</script>"), std::string::npos);
}

// The page is whole in itself: nothing it shows comes from the network.
TEST(OfflinePage, LoadsNothingFromAnywhere) {
    const std::string page = render_offline_page({.failed_url = "https://velta.app/app/"});
    for (const char* loader : {"src=", "<link", "@import", "url(", "<iframe", "<img", "fetch(",
                               "XMLHttpRequest", "__SKIFF_INTERNALS__", "invoke"}) {
        EXPECT_EQ(page.find(loader), std::string::npos) << loader;
    }
    // The only addresses are the two links a user follows: the failed address and the
    // workspace's start page.
    std::vector<std::string> found;
    // Each search resumes one character after the last hit, so an address nested inside another
    // one would be listed as well and fail the comparison below.
    for (auto at = page.find("http"); at != std::string::npos; at = page.find("http", at + 1)) {
        const auto end = page.find_first_of("\"< \n", at);
        found.push_back(page.substr(at, end - at));
    }
    const std::string start(velta::config::build::workspace_url);
    // Comparing whole vectors fixes number and order: the failed address comes first, the start
    // page second, and a third address anywhere fails.
    EXPECT_EQ(found, (std::vector<std::string>{"https://velta.app/app/", start}));
    EXPECT_TRUE(offline_page_url.starts_with("skiff://localhost/"));
}

TEST(OfflinePage, NamesTheServerEvenWhenTheAddressHasNoHost) {
    EXPECT_EQ(offline_reason_text(LoadFailureReason::unreachable, "velta.app"),
              "The server velta.app could not be reached.");
    // No host can be taken from this text, so the sentence falls back to a general name for the
    // server instead of leaving a gap.
    const std::string page = render_offline_page(
        {.reason = LoadFailureReason::unreachable, .failed_url = "not an address"});
    // The apostrophe is written as a character reference.
    EXPECT_EQ(paragraph(page, "reason"), "The workspace&#39;s server could not be reached.");
}

} // namespace
