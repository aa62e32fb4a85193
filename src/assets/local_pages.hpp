#pragma once

// The shell's local page table: the pages compiled into the program, stored as Brotli streams
// and decompressed on every lookup.

#include "config/context.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velta::assets {

// Test builds only: a second page that calls the commands named by its `cmd` query parameters
// and posts the answers to the workspace host, so that tests can run calls from the local
// origin.
inline constexpr std::string_view test_calls_page_path = "/__test/calls.html";

struct PageEntry {
    // An absolute path ("/index.html"); the table puts a "/" in front of a key without one.
    std::string key;
    // The page as a Brotli stream (RFC 7932).
    std::string brotli;
    // Content-security-policy hashes of the page's inline scripts and styles. Empty: the shell
    // configures no policy.
    std::vector<std::string> script_hashes;
    std::vector<std::string> style_hashes;
};

// Read-only after construction, so any thread may use it without locking. Each lookup
// decompresses into a buffer of its own.
class LocalPageTable final : public config::LocalPages {
public:
    // The compiled-in table: "/index.html" (and the test calls page in test builds).
    LocalPageTable();
    // Any table; tests use it to reach the paths the compiled-in table never takes.
    explicit LocalPageTable(std::vector<PageEntry> entries);

    // The decompressed page for `path` ("/" put in front when missing), or nullopt when the
    // table has no such key or its stream does not decompress.
    [[nodiscard]] std::optional<std::string> lookup(std::string_view path) const override;
    [[nodiscard]] std::vector<std::string> paths() const override;
    // Nothing to prepare: the table is complete at construction.
    Result<void> setup() override;

    [[nodiscard]] const std::vector<PageEntry>& entries() const { return m_entries; }

private:
    std::vector<PageEntry> m_entries;
};

// The compiled-in table, as the application context holds it.
std::shared_ptr<config::LocalPages> make_local_pages();

// Decompresses a whole Brotli stream. Nullopt when the stream is malformed, truncated or followed
// by further bytes.
std::optional<std::string> brotli_decompress(std::string_view stream);

} // namespace velta::assets
