#pragma once

// The compiled-in local pages as Brotli streams. The definitions are generated at build time by
// tools/embed_brotli from the page sources in this folder.

#include <span>

namespace velta::assets::embedded {

// index.html.in with the workspace address written in, Brotli-compressed. Static storage; any
// thread.
std::span<const unsigned char> index_html_br();

// offline.html.in the same way: the page shown when the workspace cannot be reached.
std::span<const unsigned char> offline_html_br();

// test_calls.html.in the same way. Defined only in builds with the test commands.
std::span<const unsigned char> test_calls_html_br();

} // namespace velta::assets::embedded
