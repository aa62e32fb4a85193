/*
 * Fills one compiled-in template to make two failure pages: one for a load that failed, one for a
 * page that stopped. Each render decompresses the template afresh and substitutes named values in
 * a single pass. Values are written as they are, so text from outside must be HTML-escaped before
 * it becomes a field. Both renderers have to supply the same set of names, since a placeholder
 * without a field stays in the markup.
 */
#include "assets/offline_page.hpp"

#include "assets/embedded_pages.hpp"
#include "assets/html_escape.hpp"
#include "assets/local_pages.hpp"
#include "web/url.hpp"

#include <vector>

namespace velta::assets {

namespace {

// An address that does not parse, or has no host, gives an empty string, which makes
// offline_reason_text choose its wording without a server name.
std::string host_of(const std::string& url) {
    auto parsed = web::parse_url(url);
    return parsed && parsed->host ? *parsed->host : std::string();
}

struct Field {
    std::string_view name;
    std::string value;
};

// Writes each "{{name}}" of the template as its field's value, in one pass, so a value that
// itself holds "{{...}}" stays as it is.
std::string fill(std::string_view page, const std::vector<Field>& fields) {
    std::string out;
    out.reserve(page.size());
    std::size_t from = 0;
    // With a field x = "1", the text "a{{x}}b" has `at` 1 and `end` 4: "a" is copied, "1" is
    // written, and the search resumes at 6.
    for (auto at = page.find("{{"); at != std::string_view::npos; at = page.find("{{", from)) {
        const auto end = page.find("}}", at + 2);
        if (end == std::string_view::npos) {
            // An opening without a close is ordinary text; the append after the loop copies it
            // with the rest.
            break;
        }
        const std::string_view name = page.substr(at + 2, end - at - 2);
        const Field* field = nullptr;
        // There is no early exit, so the last of two fields with the same name wins.
        for (const auto& candidate : fields) {
            if (candidate.name == name) {
                field = &candidate;
            }
        }
        out.append(page.substr(from, at - from));
        if (field != nullptr) {
            out += field->value;
        } else {
            out.append(page.substr(at, end + 2 - at));
        }
        from = end + 2;
    }
    out.append(page.substr(from));
    return out;
}

} // namespace

std::string offline_reason_text(host::LoadFailureReason reason, std::string_view host) {
    const std::string server =
        host.empty() ? "The workspace's server" : "The server " + std::string(host);
    switch (reason) {
    case host::LoadFailureReason::offline:
        return "This computer is offline: it has no network connection.";
    case host::LoadFailureReason::host_not_found:
        return host.empty() ? "The workspace's server name could not be found."
                            : "The server name " + std::string(host) + " could not be found.";
    case host::LoadFailureReason::certificate:
        return host.empty() ? "The workspace's security certificate is not valid, so VELTA did "
                              "not connect to it."
                            : "The security certificate of " + std::string(host) +
                                  " is not valid, so VELTA did not connect to it.";
    case host::LoadFailureReason::unreachable:
        return server + " could not be reached.";
    case host::LoadFailureReason::timed_out:
        return server + " did not answer in time.";
    case host::LoadFailureReason::server_error:
        return server + " answered with an error or broke off the connection.";
    }
    // Reached by a value with no case above; it gets the unreachable wording.
    return server + " could not be reached.";
}

namespace {

// A failed decompression yields an empty template, and so an empty page rather than an error.
std::string failure_template() {
    const auto stream = embedded::offline_html_br();
    // The compiled-in stream is known good: the build made it and the tests decode it.
    return brotli_decompress(
               std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()))
        .value_or(std::string());
}

std::string theme_name(host::Theme theme) {
    return theme == host::Theme::dark ? "dark" : "light";
}

} // namespace

// `page_url` is the only caller text written in, so it alone is escaped. The fixed sentences go in
// raw and must stay free of markup characters.
std::string render_stopped_page(const std::string& page_url, host::Theme theme) {
    return fill(failure_template(),
                {
                    {"theme", theme_name(theme)},
                    {"heading", "The workspace page stopped"},
                    {"reason", "Its content process ended three times within a minute, so VELTA "
                               "stopped reloading it."},
                    {"detail", ""},
                    {"action", "Reload"},
                    {"retry_url", html_attribute_escape(page_url)},
                    {"retry_seconds", "0"},
                    {"next_hidden", "hidden"},
                });
}

// The whole reason sentence is escaped, not only the host in it, so the apostrophe of
// "workspace's" also becomes a character reference, which a browser shows as an apostrophe again.
std::string render_offline_page(const OfflinePageInputs& inputs) {
    return fill(failure_template(), {
                                        {"theme", theme_name(inputs.theme)},
                                        {"heading", "VELTA cannot reach the workspace"},
                                        {"action", "Retry"},
                                        {"next_hidden", ""},
                                        {"reason", html_attribute_escape(offline_reason_text(
                                                       inputs.reason, host_of(inputs.failed_url)))},
                                        {"detail", html_attribute_escape(inputs.detail)},
                                        {"retry_url", html_attribute_escape(inputs.failed_url)},
                                        {"retry_seconds", std::to_string(inputs.retry_in.count())},
                                    });
}

} // namespace velta::assets
