// Build tool: writes the workspace address into a page template, compresses the page with Brotli
// and writes a C++ source that embeds the stream as a byte array.
//
// Usage: embed_brotli <page template> <address file> <output .cpp> <function name>
//
// Every "@WORKSPACE_URL@" in the template is replaced by the address, escaped for an attribute
// value. The output defines `std::span<const unsigned char> velta::assets::embedded::<name>()`.

#include "assets/html_escape.hpp"

#include <brotli/encode.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view placeholder = "@WORKSPACE_URL@";

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_identifier(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t out_size = out.size();
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                              text.size(), in, &out_size, out.data()) != BROTLI_TRUE) {
        return std::nullopt;
    }
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_size));
}

std::string render_source(std::string_view stream, std::string_view function_name,
                          std::string_view template_path) {
    std::ostringstream out;
    out << "// Generated at build time by embed_brotli from " << template_path
        << ". Do not edit.\n\n"
        << "#include \"assets/embedded_pages.hpp\"\n\n"
        << "namespace velta::assets::embedded {\n\n"
        << "namespace {\n\n"
        << "constexpr unsigned char " << function_name << "_data[] = {";
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < stream.size(); ++i) {
        out << (i % 12 == 0 ? "\n    " : " ");
        const auto byte = static_cast<unsigned char>(stream[i]);
        out << "0x" << hex[byte >> 4] << hex[byte & 0x0f] << ',';
    }
    out << "\n};\n\n"
        << "} // namespace\n\n"
        << "std::span<const unsigned char> " << function_name << "() { return " << function_name
        << "_data; }\n\n"
        << "} // namespace velta::assets::embedded\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || !is_identifier(argv[4])) {
        std::cerr << "usage: embed_brotli <page template> <address file> <output .cpp> "
                     "<function name>\n";
        return 2;
    }
    auto page = read_file(argv[1]);
    auto address = read_file(argv[2]);
    if (!page || !address) {
        std::cerr << "embed_brotli: cannot read " << (page ? argv[2] : argv[1]) << '\n';
        return 1;
    }
    // A line break at the end of the address file is not part of the address.
    while (!address->empty() && (address->back() == '\n' || address->back() == '\r')) {
        address->pop_back();
    }
    const std::string escaped = velta::assets::html_attribute_escape(*address);
    std::size_t replaced = 0;
    for (auto at = page->find(placeholder); at != std::string::npos;
         at = page->find(placeholder, at + escaped.size())) {
        page->replace(at, placeholder.size(), escaped);
        ++replaced;
    }
    if (replaced == 0) {
        // A template without the placeholder would silently ship a page that goes nowhere.
        std::cerr << "embed_brotli: " << argv[1] << " has no " << placeholder << '\n';
        return 1;
    }
    auto stream = compress(*page);
    if (!stream) {
        std::cerr << "embed_brotli: compression failed\n";
        return 1;
    }
    const std::string source =
        render_source(*stream, argv[4], std::filesystem::path(argv[1]).filename().string());
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
        std::cerr << "embed_brotli: cannot write " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
