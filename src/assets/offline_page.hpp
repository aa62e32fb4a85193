#pragma once

// The shell's offline page: shown in place of a top-level load of the workspace that failed on
// the network. It is compiled in like the local page (a Brotli stream made at build time) and
// filled in when it is shown. It has no remote content and asks nothing of the bridge.

#include "host/host.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace velta::assets {

// Where the offline page is shown: an address of the local scheme, so the document has the
// local page's origin and nothing more. Nothing is requested at this address.
inline constexpr std::string_view offline_page_url = "skiff://localhost/offline.html";

struct OfflinePageInputs {
    host::LoadFailureReason reason = host::LoadFailureReason::unreachable;
    // The address that failed; Retry and the page's own timer load it again.
    std::string failed_url;
    // The engine's own description of the failure.
    std::string detail;
    std::chrono::seconds retry_in{5};
    host::Theme theme = host::Theme::light;
};

// The sentence that names the reason, in plain words; `host` is the server's name.
std::string offline_reason_text(host::LoadFailureReason reason, std::string_view host);

// The page's markup with the inputs written in (escaped as text). Any thread.
std::string render_offline_page(const OfflinePageInputs& inputs);

// Where the page shown after the content process ended again and again is shown.
inline constexpr std::string_view stopped_page_url = "skiff://localhost/stopped.html";

// The same page saying that the workspace page stopped, with Reload loading `page_url` again;
// it does not retry by itself. Any thread.
std::string render_stopped_page(const std::string& page_url, host::Theme theme);

} // namespace velta::assets
