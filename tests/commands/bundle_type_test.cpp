/*
 * Checks how a packaging type is read from a marker string, first by passing marker texts to a
 * function, then by running real executables. The later tests start child processes through `run`:
 * the probe prints its answer as one line of JSON, and a copy whose marker was changed must print
 * a different one. Changes are made to copies in a scratch directory, so the built probe itself is
 * just read and run. The last test drives the packaging tool the same way and compares the file's
 * bytes before and after.
 */
#include "commands/app_family.hpp"
#include "environment_fixture.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace velta::commands {
namespace {

TEST(BundleType, MarkerEndingsAndTheirTypes) {
    // The rows without a type cover an unlisted code, lower case, one letter too many, one too
    // few, a different middle part and an empty string, so a match has to be exact.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"__SKIFF_BUNDLE_TYPE_VAR_DEB", "deb"},
        {"__SKIFF_BUNDLE_TYPE_VAR_RPM", "rpm"},
        {"__SKIFF_BUNDLE_TYPE_VAR_APP", "appimage"},
        {"__SKIFF_BUNDLE_TYPE_VAR_MSI", "msi"},
        {"__SKIFF_BUNDLE_TYPE_VAR_NSS", "nsis"},
        {"__SKIFF_BUNDLE_TYPE_VAR_UNK", std::nullopt},
        {"__SKIFF_BUNDLE_TYPE_VAR_deb", std::nullopt},
        {"__SKIFF_BUNDLE_TYPE_VAR_DEBX", std::nullopt},
        {"__SKIFF_BUNDLE_TYPE_VAR_DE", std::nullopt},
        {"__SKIFF_BUNDLE_TYPE_XXX_DEB", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [marker, expected] : cases) {
        const auto type = bundle_type_of(marker);
        EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, expected) << marker;
    }
    // As shipped.
    EXPECT_EQ(bundle_marker(), "__SKIFF_BUNDLE_TYPE_VAR_UNK");
    EXPECT_EQ(bundle_type(), std::nullopt);
}

// Runs a shell command and returns what it wrote to standard output. Any end other than exit
// status 0 appends "<failed>", so one string comparison covers both output and outcome: a silent
// success gives "", a silent failure gives "<failed>". Standard error is not captured, hence the
// redirections in commands that are expected to fail.
std::string run(const std::string& program) {
    std::string out;
    FILE* pipe = popen(program.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::array<char, 256> buffer{};
    // `fgets` returns at most 255 characters at a time, so a longer line arrives in pieces that
    // are joined here.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    // `pclose` waits for the child. `WIFEXITED` has to be tested first, because a child ended by a
    // signal has no exit status to read.
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out += "<failed>";
    }
    return out;
}

// The marker is found in the executable's bytes and overwritten in place, as a packaging step
// does; the patched copy then answers the new type.
TEST(BundleType, APatchedCopyOfTheExecutableAnswersThePatchedType) {
    const std::string probe = VELTA_BUNDLE_TYPE_PROBE;
    EXPECT_EQ(run(probe), "null\n");

    std::ifstream in(probe, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string marker = "__SKIFF_BUNDLE_TYPE_VAR_UNK";
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(marker, at + 1), std::string::npos) << "the marker must be unique";

    testing::ScratchDir scratch;
    for (const auto& [code, type] : std::vector<std::pair<std::string, std::string>>{
             {"DEB", "\"deb\""}, {"APP", "\"appimage\""}, {"XYZ", "null"}}) {
        std::string patched = bytes;
        // The marker has 27 characters, so the code starts at `at` + 24. Replacing three bytes
        // with three keeps all other offsets in the executable unchanged.
        patched.replace(at + marker.size() - 3, 3, code);
        const std::string copy = scratch.sub("probe-" + code);
        // The temporary stream is closed at the end of this statement. Linux refuses to execute a
        // file that is still open for writing, so a named stream would have to be closed before
        // `run`.
        std::ofstream(copy, std::ios::binary) << patched;
        // A file made by `ofstream` has no execute permission.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        EXPECT_EQ(run(copy), type + "\n") << code;
    }
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tool the .deb packaging runs on the staged executable: it writes the type into the one
// unchanged marker and touches nothing else; anything else leaves the file as it was.
TEST(BundleType, ThePackagingToolMarksTheExecutableOnceAndRefusesAnythingElse) {
    const std::string tool = VELTA_MARK_BUNDLE;
    testing::ScratchDir scratch;
    const std::string copy = scratch.sub("probe");
    // `copy_file` carries the permissions over, so this copy can be run as it is.
    std::filesystem::copy_file(VELTA_BUNDLE_TYPE_PROBE, copy);
    const std::string before = read_bytes(copy);

    EXPECT_EQ(run(tool + " " + copy + " DEB"), "");
    EXPECT_EQ(run(copy), "\"deb\"\n");
    std::string expected = before;
    const std::string marker = "__SKIFF_BUNDLE_TYPE_VAR_UNK";
    expected.replace(expected.find(marker) + marker.size() - 3, 3, "DEB");
    EXPECT_EQ(read_bytes(copy), expected) << "only the three letters change";

    // Taken after the one successful marking, so that a single comparison below covers all three
    // refusals.
    const std::string marked = read_bytes(copy);
    EXPECT_EQ(run(tool + " " + copy + " RPM 2>/dev/null"), "<failed>") << "already marked";
    EXPECT_EQ(run(tool + " " + copy + " deb 2>/dev/null"), "<failed>") << "unknown type";
    EXPECT_EQ(run(tool + " " + copy + " 2>/dev/null"), "<failed>") << "no type";
    EXPECT_EQ(read_bytes(copy), marked);

    // Two markers: which one the program reads is unknown, so neither is written.
    const std::string twice = scratch.sub("twice");
    // `before` still holds its one unchanged marker, and the appended text adds the second.
    std::ofstream(twice, std::ios::binary) << before << marker;
    EXPECT_EQ(run(tool + " " + twice + " DEB 2>/dev/null"), "<failed>");
    EXPECT_EQ(read_bytes(twice), before + marker);
    EXPECT_EQ(run(tool + " " + scratch.sub("missing") + " DEB 2>/dev/null"), "<failed>");
}

} // namespace
} // namespace velta::commands
