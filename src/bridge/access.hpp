#pragma once

// Where the grant check plugs into the bridge. The bridge asks one question per call that
// passed the invoke-key test (the channel fetch command excepted) and acts on the answer; the
// grant table and the origin classification live with the access-control code, which supplies
// the check when the shell is assembled.

#include "web/url.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace velta::bridge {

// The grant entries that let a call through, in table order. Defined by the access-control
// code; the bridge only carries them to the family, whose handlers read their scopes.
class GrantMatch;

struct AccessQuery {
    std::string_view command; // the full command name, as sent
    bool family_command = false;
    const web::Url& origin; // the calling document's URL
    std::string_view window_label;
    std::string_view webview_label;
};

enum class Access { allowed, refused };

struct AccessDecision {
    Access access = Access::refused;
    // Null when no entry matched (a call that needs no grant).
    std::shared_ptr<const GrantMatch> grants;
};

// Main thread. Must be given: the bridge has no default that lets calls through.
using AccessCheck = std::function<AccessDecision(const AccessQuery& query)>;

} // namespace velta::bridge
