#pragma once

// Reading the files the tests check against (tests/data/, the exclusion lists). A file that is
// missing, is not a regular file or cannot be read throws with its path, and so does one that is
// not JSON; the test that needed it then fails naming the file, not with a parse error about
// empty input.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velta::testing {

// A file of the conformance data in tests/data/, e.g. test_data_path("z85/z85-vectors.json").
inline std::filesystem::path test_data_path(std::string_view relative) {
    return std::filesystem::path(VELTA_TESTDATA_DIR) / relative;
}

// A file of the repository, e.g. source_path("tests/web/url_exclusions.json").
inline std::filesystem::path source_path(std::string_view relative) {
    return std::filesystem::path(VELTA_SOURCE_DIR) / relative;
}

inline std::string read_test_file(const std::filesystem::path& path) {
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("cannot read " + path.string() + ": " + why);
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw fail(error ? error.message() : "not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(std::filesystem::file_size(path, error), '\0');
    if (!in || error || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        throw fail(error ? error.message() : "read failed");
    }
    return text;
}

inline nlohmann::json parse_test_json(const std::filesystem::path& path, const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
}

inline nlohmann::json read_test_json(const std::filesystem::path& path) {
    return parse_test_json(path, read_test_file(path));
}

} // namespace velta::testing
