/*
 * Checks the pages compiled into the program, from the build tool that compresses them to the
 * table that serves them. The compiled-in table is compared with the page expected for this
 * build's address, and its stream is also decoded by the brotli library directly. Another test
 * runs the build tool on a hostile-looking address, reads the bytes back out of the generated
 * source and decompresses them. The rest covers escaping, damaged streams and hand-made tables.
 */
#include "assets/embedded_pages.hpp"
#include "assets/html_escape.hpp"
#include "assets/local_pages.hpp"
#include "config/build_values.hpp"
#include "page_fixture.hpp"

#include <brotli/decode.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using velta::assets::brotli_decompress;
using velta::assets::html_attribute_escape;
using velta::assets::LocalPageTable;
using velta::assets::make_local_pages;
using velta::assets::PageEntry;
using velta::assets::testing::brotli;
using velta::assets::testing::expected_page;
namespace build = velta::config::build;

// Binary mode keeps the bytes as they are; a file that can't be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the array in a source that embed_brotli wrote: every "0x.." literal in order.
std::string array_bytes(const std::string& source) {
    std::string bytes;
    // Starting at the initialiser, and stopping at its end, keeps any other hexadecimal text in
    // the source out of the result.
    const auto open = source.find("[] = {");
    const auto close = source.find("};", open);
    for (auto at = source.find("0x", open); at != std::string::npos && at < close;
         at = source.find("0x", at + 2)) {
        // Takes the two digits after the prefix: "0x1b" gives "1b", which becomes the byte 27. The
        // search then resumes just past the prefix.
        bytes.push_back(static_cast<char>(std::stoi(source.substr(at + 2, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(LocalPages, CompiledInTableHoldsOnlyThePageWithTheBuildsWorkspaceAddress) {
    auto pages = make_local_pages();
    ASSERT_NE(pages, nullptr);
    // Builds with the test command family carry its calls page as well; no other build does.
    const auto expected_paths = build::test_commands
                                    ? std::vector<std::string>{"/index.html", "/__test/calls.html"}
                                    : std::vector<std::string>{"/index.html"};
    EXPECT_EQ(pages->paths(), expected_paths);
    const std::string page = expected_page(build::workspace_url);
    EXPECT_EQ(pages->lookup("/index.html"), page);
    EXPECT_EQ(pages->lookup("index.html"), page) << "keys get a leading / before lookup";
    // Beyond the added leading slash, keys must match exactly: a doubled slash is not folded, case
    // counts, and neither a folder nor a missing extension is resolved at this level.
    for (const char* missing : {"", "/", "index", "/index.htm", "//index.html", "/INDEX.HTML"}) {
        EXPECT_EQ(pages->lookup(missing), std::nullopt) << missing;
    }
    EXPECT_TRUE(pages->setup().has_value());
    // Each lookup decompresses afresh: a caller changing its copy changes nothing for the next.
    auto first = pages->lookup("/index.html");
    first->assign("changed");
    EXPECT_EQ(pages->lookup("/index.html"), page);

    // The cast to a reference throws if the factory returned another kind of table, which fails
    // the test.
    const auto& entries = dynamic_cast<const LocalPageTable&>(*pages).entries();
    ASSERT_EQ(entries.size(), expected_paths.size());
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.script_hashes.empty()) << entry.key;
        EXPECT_TRUE(entry.style_hashes.empty()) << entry.key;
        EXPECT_TRUE(pages->lookup(entry.key).has_value()) << entry.key << " decompresses";
    }
}

TEST(LocalPages, EmbeddedStreamIsStandardBrotliSmallerThanThePage) {
    const auto stream = velta::assets::embedded::index_html_br();
    const std::string page = expected_page(build::workspace_url);
    // The decoder's one-shot call, not the streaming loop the table uses.
    std::vector<std::uint8_t> out(page.size() + 64);
    // Goes in as the room available and comes back as the length decoded. The 64 spare bytes let a
    // slightly longer output decode and show up as a text difference instead of a decoder error.
    std::size_t size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), page);
    EXPECT_LT(stream.size(), page.size());
}

TEST(LocalPages, BuildToolEscapesTheAddressInBothAttributes) {
    // mkdtemp replaces the six X characters in place, so the string has to be writable and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velta_assets_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    // Holds every character the escaping changes: an ampersand, both kinds of quote and both angle
    // brackets.
    const std::string address = "https://x.test/app/?a=1&b=\"2\"<script>'</script>";
    // The address file ends in a newline that the expected page does not have, so the tool must
    // leave it out. The temporary stream closes at the end of this statement, before the tool
    // reads the file.
    std::ofstream(dir / "url.txt", std::ios::binary) << address << '\n';
    // Each path is quoted for the shell so that a space in it does not split the argument.
    const std::string command = std::string("\"") + VELTA_EMBED_BROTLI + "\" \"" +
                                VELTA_PAGE_TEMPLATE + "\" \"" + (dir / "url.txt").string() +
                                "\" \"" + (dir / "page.cpp").string() + "\" test_page";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string source = read_file(dir / "page.cpp");
    std::filesystem::remove_all(dir);

    // The function in the generated source takes its name from the command's last argument.
    EXPECT_NE(source.find("std::span<const unsigned char> test_page()"), std::string::npos);
    const auto page = brotli_decompress(array_bytes(source));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, expected_page(address));
    EXPECT_EQ(page->find("<script>"), std::string::npos);
    EXPECT_NE(page->find("content=\"0;url=https://x.test/app/?a=1&amp;b=&quot;2&quot;&lt;script&gt;"
                         "&#39;&lt;/script&gt;\""),
              std::string::npos);
}

TEST(LocalPages, AttributeEscapeTable) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Escaping is not idempotent: "&amp;" comes out as "&amp;amp;", so an address must be escaped
    // exactly once. Bytes outside ASCII and percent signs stay as they are.
    const Case cases[] = {
        {"https://velta.app/app/", "https://velta.app/app/"},
        {"", ""},
        {"a&b", "a&amp;b"},
        {"&amp;", "&amp;amp;"},
        {"\"'", "&quot;&#39;"},
        {"<a>", "&lt;a&gt;"},
        {"caf\xC3\xA9 %22", "caf\xC3\xA9 %22"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_attribute_escape(c.in), c.out) << c.in;
    }
}

TEST(LocalPages, DecompressionRejectsDamagedStreamsAndKeepsLongOutput) {
    // Longer than the decoder's output chunk, and not one repeated byte, so a loop that drops
    // or repeats a chunk shows.
    std::string long_text;
    for (int i = 0; i < 20000; ++i) {
        // The multiplier shares no factor with 10007, so numbers repeat only after 10007 steps: 0,
        // 7919, 5831 and so on. The largest product is about 158 million, well within an int.
        long_text += std::to_string(i * 7919 % 10007) + ' ';
    }
    const std::string stream = brotli(long_text);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(brotli_decompress(stream), long_text);
    // A valid stream that holds nothing gives an empty string, unlike an empty input, which is no
    // stream at all and gives nullopt.
    EXPECT_EQ(brotli_decompress(brotli("")), "");

    EXPECT_EQ(brotli_decompress(""), std::nullopt) << "empty input";
    EXPECT_EQ(brotli_decompress(stream.substr(0, stream.size() / 2)), std::nullopt) << "truncated";
    EXPECT_EQ(brotli_decompress(stream + "x"), std::nullopt) << "bytes after the stream";
    EXPECT_EQ(brotli_decompress(long_text), std::nullopt) << "plain text";
}

TEST(LocalPages, InjectedTableNormalisesKeysAndTreatsBadStreamsAsMissing) {
    LocalPageTable table({
        PageEntry{
            .key = "plain.txt", .brotli = brotli("plain"), .script_hashes = {}, .style_hashes = {}},
        PageEntry{
            .key = "/broken.html", .brotli = "not brotli", .script_hashes = {}, .style_hashes = {}},
    });
    // The broken page is still listed, because its stream is only tried when the page is looked
    // up.
    EXPECT_EQ(table.paths(), (std::vector<std::string>{"/plain.txt", "/broken.html"}));
    EXPECT_EQ(table.lookup("plain.txt"), "plain");
    EXPECT_EQ(table.lookup("/plain.txt"), "plain");
    EXPECT_EQ(table.lookup("broken.html"), std::nullopt);
}

} // namespace
