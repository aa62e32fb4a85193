/*
 * Turns requested paths into page text from a table of Brotli streams held in memory. Construction
 * takes the compiled-in streams or a caller's entries and gives every key a leading slash, the
 * form that later comparisons rely on. A lookup decompresses the stream it finds, so a missing
 * page and a damaged stream look the same to the caller: no value.
 */
#include "assets/local_pages.hpp"

#include "assets/embedded_pages.hpp"
#include "config/build_values.hpp"

#include <array>
#include <brotli/decode.h>
#include <cstdint>
#include <utility>

namespace velta::assets {

namespace {

// Compares without building the normalised key, so a lookup allocates only its output.
bool key_matches(std::string_view key, std::string_view path) {
    if (path.starts_with('/')) {
        return key == path;
    }
    // A stored key has its leading slash, so a path without one must be one character shorter:
    // "/index.html" has 11, "index.html" 10. The size test comes first because it also keeps
    // front() and substr() off an empty key.
    return key.size() == path.size() + 1 && key.front() == '/' && key.substr(1) == path;
}

std::string as_bytes(std::span<const unsigned char> data) {
    return std::string(data.begin(), data.end());
}

std::vector<PageEntry> compiled_in_entries() {
    std::vector<PageEntry> entries;
    entries.push_back(PageEntry{.key = "/index.html",
                                .brotli = as_bytes(embedded::index_html_br()),
                                .script_hashes = {},
                                .style_hashes = {}});
    // A discarded branch makes no reference to the test page's stream, so builds that do not
    // define it still link.
    if constexpr (config::build::test_commands) {
        entries.push_back(PageEntry{.key = std::string(test_calls_page_path),
                                    .brotli = as_bytes(embedded::test_calls_html_br()),
                                    .script_hashes = {},
                                    .style_hashes = {}});
    }
    return entries;
}

} // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    std::array<std::uint8_t, 4096> chunk{};
    // The decoder moves these two forward itself, so they live outside the loop; the output pair
    // is reset each round.
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // Appended before the result is looked at, since the final call can also leave output:
        // with 1000 of 4096 bytes unused, 3096 are added.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the stored data is not what was written.
            if (available_in != 0) {
                return std::nullopt;
            }
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // the whole stream was given: truncated
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

LocalPageTable::LocalPageTable() : LocalPageTable(compiled_in_entries()) {}

LocalPageTable::LocalPageTable(std::vector<PageEntry> entries) : m_entries(std::move(entries)) {
    for (auto& entry : m_entries) {
        if (!entry.key.starts_with('/')) {
            entry.key.insert(0, 1, '/');
        }
    }
}

std::optional<std::string> LocalPageTable::lookup(std::string_view path) const {
    // The first matching key decides: a later duplicate is not tried, even when this stream fails
    // to decompress.
    for (const auto& entry : m_entries) {
        if (key_matches(entry.key, path)) {
            return brotli_decompress(entry.brotli);
        }
    }
    return std::nullopt;
}

std::vector<std::string> LocalPageTable::paths() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        keys.push_back(entry.key);
    }
    return keys;
}

Result<void> LocalPageTable::setup() {
    return {};
}

std::shared_ptr<config::LocalPages> make_local_pages() {
    return std::make_shared<LocalPageTable>();
}

} // namespace velta::assets
