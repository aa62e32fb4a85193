#pragma once

// The local scheme: every request on "skiff://localhost" is answered from the local page table,
// and with the compiled-in table every path ends at the page.

#include "config/context.hpp"
#include "host/webview.hpp"
#include "support/task_pool.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velta::assets {

inline constexpr std::string_view local_scheme_name = "skiff";

// The answer to one request on the local scheme. `request_uri` is the full request address;
// `webview_origin` is the requesting web view's origin (host::webview_origin of its first
// address), sent back as Access-Control-Allow-Origin so the workspace page may read the answer.
// Status 200 with the page, or 500 text/plain "asset not found: <path>" when even the fallback
// page is missing. Any thread; `pages` is only read.
host::SchemeResponse serve_local_request(const config::LocalPages& pages,
                                         std::string_view request_uri,
                                         std::string_view webview_origin);

// The handler to register for the local scheme on one web view; `webview_origin` is fixed when
// that web view is created. Each request is answered exactly once, on a thread of `pool`, which
// must outlive the handler (a request that arrives once the pool is shutting down is dropped
// unanswered). `pages` must not be null.
host::SchemeHandler make_local_scheme_handler(std::shared_ptr<const config::LocalPages> pages,
                                              std::string webview_origin, TaskPool& pool);

} // namespace velta::assets
