// Downloads: which documents may save one, the names files get, and placing a finished file in
// a folder that already holds some of its names.

#include "../commands/environment_fixture.hpp"
#include "host/download.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velta::host {
namespace {

using commands::testing::ScratchDir;

// Both the requested address and the document asking for it must belong to the listed origins, but
// not to the same one: the www host may serve a file to a page of the bare host.
TEST(DownloadAllowed, OnlyOwnOriginsInAnOwnDocument) {
    const std::vector<std::string> own = {"skiff://localhost", "https://velta.test",
                                          "https://www.velta.test"};
    struct Case {
        const char* request;
        const char* document;
        bool allowed;
    };
    // Origins are compared by scheme, host and port after normalizing, so capitals and an explicit
    // :443 still match while http or port 8443 do not. A blob address counts as the origin written
    // inside it.
    const Case cases[] = {
        {"https://velta.test/file.bin", "https://velta.test/app/", true},
        {"https://www.velta.test/export?x=1", "https://velta.test/app/", true},
        {"HTTPS://VELTA.TEST:443/file.bin", "https://velta.test/app/", true},
        {"skiff://localhost/report.pdf", "skiff://localhost/index.html", true},
        {"blob:https://velta.test/6f1c-44", "https://velta.test/app/", true},
        // Another origin's file, in the workspace or from elsewhere.
        {"https://evil.test/file.bin", "https://velta.test/app/", false},
        {"https://velta.test/file.bin", "https://evil.test/", false},
        {"https://velta.test.evil.test/file.bin", "https://velta.test/app/", false},
        {"http://velta.test/file.bin", "https://velta.test/app/", false},
        {"https://velta.test:8443/file.bin", "https://velta.test/app/", false},
        {"blob:https://evil.test/6f1c-44", "https://velta.test/app/", false},
        // Addresses that say nothing of who made them.
        {"data:text/plain,hello", "https://velta.test/app/", false},
        {"blob:null/6f1c-44", "https://velta.test/app/", false},
        {"file:///etc/passwd", "https://velta.test/app/", false},
        {"about:blank", "https://velta.test/app/", false},
        {"https://velta.test/file.bin", "about:blank", false},
        {"https://velta.test/file.bin", "", false},
        {"", "https://velta.test/app/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_allowed(own, c.request, c.document), c.allowed)
            << c.request << " in " << c.document;
    }
    // An empty list allows nothing, even when file and document share an origin.
    EXPECT_FALSE(download_allowed({}, "https://velta.test/a", "https://velta.test/app/"));
}

// The rows show the rules together: only the part after the last slash or backslash stays, control
// and direction characters vanish, leading dots, dashes and spaces are stripped, and each byte of
// malformed UTF-8 becomes an underscore. If nothing is left, the name is "download".
TEST(SafeDownloadName, KeepsOrdinaryNamesAndMakesTheRestSafe) {
    struct Case {
        std::string suggested;
        std::string saved;
    };
    // Long enough to force the cut to 160 bytes. With ".txt" kept, 156 bytes remain for the stem.
    const std::string long_stem(300, 'a');
    // Some literals are split after a hex escape because the escape would otherwise swallow the
    // next letter: "\x7fe" reads as one escape, not as 0x7f followed by "e".
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"Résumé 2026 (final).docx", "Résumé 2026 (final).docx"},
        {"../../x", "x"},
        {"..\\..\\windows\\x.txt", "x.txt"},
        {"/etc/passwd", "passwd"},
        {".bashrc", "bashrc"},
        {"-rf", "rf"},
        {"--help.txt", "help.txt"},
        {" . -. name.txt  ", "name.txt"},
        {"a\nb\rc\td\x7f"
         "e.txt",
         "abcde.txt"},
        {"a\xc2\x85"
         "b.txt",
         "ab.txt"}, // C1 control NEL
        // A right-to-left override, the character the case is about.
        // NOLINTNEXTLINE(misc-misleading-bidirectional)
        {"invoice\xe2\x80\xae"
         "fdp.exe",
         "invoicefdp.exe"},
        {"bad\xff\xfe.bin", "bad__.bin"},
        {"half\xe2\x82.bin", "half__.bin"},
        {"\xed\xa0\x80.bin", "___.bin"}, // an encoded surrogate
        {"", "download"},
        {"...", "download"},
        {"dir/", "download"},
        {"\x01\x02", "download"},
        {long_stem + ".txt", std::string(156, 'a') + ".txt"},
        {long_stem, std::string(160, 'a')},
        // An extension too long to keep is cut with the rest.
        {"x." + long_stem, "x." + std::string(158, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_download_name(c.suggested), c.saved) << c.suggested;
    }
}

// The limit counts bytes, so a plain cut could split a two-byte character and leave malformed
// UTF-8.
TEST(SafeDownloadName, CutsLongNamesOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name += "é"; // two bytes each
    }
    // The single "x" shifts every "é" to an odd offset, so the 156 bytes left for the stem end in
    // the middle of one.
    name = "x" + name + ".txt";
    const std::string saved = safe_download_name(name);
    EXPECT_LE(saved.size(), max_download_name_bytes);
    EXPECT_TRUE(saved.ends_with("é.txt")) << saved;
    // Nothing was replaced: the cut left whole characters only.
    EXPECT_EQ(saved.find('_'), std::string::npos);
    // 77 whole characters fit: 1 + 154 + 4 = 159 bytes, one under the limit, since half a
    // character may not fill the last byte.
    EXPECT_EQ(saved.size(), 1 + 77 * 2 + 4);
}

// Only the last extension is split off, and a dot at the very start does not begin one.
TEST(NumberedDownloadName, NumberGoesBeforeTheLastExtension) {
    EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_download_name("a.tar.gz", 12), "a.tar (12).gz");
    EXPECT_EQ(numbered_download_name("README", 2), "README (2)");
    EXPECT_EQ(numbered_download_name(".x", 1), ".x (1)");
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, so the names go into a set. Hidden files are listed too, which
// is how a leftover temporary file would be noticed.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

// A finished download written into its temporary file.
std::string finished_temp(const std::string& folder, const std::string& name,
                          const std::string& bytes) {
    auto temp = create_download_temp(folder, name);
    if (!temp) {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and the
        // caller gets an empty path.
        ADD_FAILURE() << temp.error().message;
        return {};
    }
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(*temp) << bytes;
    return *temp;
}

// Names 1 and 3 are taken and 2 is not, so the result must fill the gap rather than go past the
// highest number.
TEST(PlaceDownload, TakesTheFirstFreeNameAndReplacesNothing) {
    const ScratchDir dir;
    dir.write("report.pdf", "old");
    dir.write("report (1).pdf", "older");
    dir.write("report (3).pdf", "oldest");

    const std::string temp = finished_temp(dir.str(), "report.pdf", "new");
    const auto temp_name = std::filesystem::path(temp).filename().string();
    EXPECT_TRUE(temp_name.starts_with(".report.pdf.")) << temp_name;
    EXPECT_TRUE(temp_name.ends_with(".part")) << temp_name;
    struct stat info {};
    ASSERT_EQ(stat(temp.c_str(), &info), 0);
    // The mask drops the file type bits. Only the owner may read or write the file while it is
    // incomplete.
    EXPECT_EQ(info.st_mode & 0777U, 0600U);

    const auto placed = place_download(temp, dir.str(), "report.pdf");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(*placed, dir.sub("report (2).pdf"));
    EXPECT_EQ(read_file(*placed), "new");
    EXPECT_EQ(read_file(dir.sub("report.pdf")), "old");
    EXPECT_EQ(read_file(dir.sub("report (1).pdf")), "older");
    EXPECT_EQ(read_file(dir.sub("report (3).pdf")), "oldest");
    // The exact set also proves that the temporary name is gone after placing.
    EXPECT_EQ(names_in(dir.str()), (std::set<std::string>{"report.pdf", "report (1).pdf",
                                                          "report (2).pdf", "report (3).pdf"}));

    // A name that is free goes unnumbered.
    const auto other = place_download(finished_temp(dir.str(), "b.txt", "b"), dir.str(), "b.txt");
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(*other, dir.sub("b.txt"));
}

// Failing to place a file must not cost the user the bytes already downloaded: the temporary file
// stays where it was with its content intact.
TEST(PlaceDownload, AFolderThatIsGoneFailsAndKeepsTheTemporaryFile) {
    const ScratchDir dir;
    const std::string temp = finished_temp(dir.str(), "a.txt", "a");
    const auto placed = place_download(temp, dir.sub("missing"), "a.txt");
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "No such file or directory");
    EXPECT_EQ(read_file(temp), "a");

    // Creating the temporary file in a missing folder reports the same system error instead of
    // making the folder.
    const auto no_temp = create_download_temp(dir.sub("missing"), "a.txt");
    ASSERT_FALSE(no_temp);
    EXPECT_EQ(no_temp.error().message, "No such file or directory");
}

} // namespace
} // namespace velta::host
