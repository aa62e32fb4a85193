// The tests' data reader: a file it cannot use fails the test that needed it with the file's
// path, so a clone missing data says which file, not "parse error at line 1, column 1".

#include "test_data.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using velta::testing::read_test_file;
using velta::testing::read_test_json;

class TestDataReader : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("velta-test-data-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "a folder");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path m_dir;
};

TEST_F(TestDataReader, ReadsAFileWhole) {
    const std::string text = std::string("{\"a\": [1, 2]}\n\0tail", 20);
    EXPECT_EQ(read_test_file(write("data.bin", text)), text);
    EXPECT_EQ(read_test_json(write("data.json", "{\"a\": [1, 2]}")),
              (nlohmann::json{{"a", {1, 2}}}));
}

TEST_F(TestDataReader, AFileItCannotUseThrowsWithItsPath) {
    struct Case {
        const char* name;
        const char* contents; // nullptr: do not create it
        const char* reason;
    };
    const Case cases[] = {
        {"missing.json", nullptr, "No such file or directory"},
        {"a folder", nullptr, "not a regular file"},
        {"empty.json", "", "parse error"},
        {"broken.json", "{\"a\": ", "parse error"},
    };
    for (const auto& c : cases) {
        const fs::path path = c.contents ? write(c.name, c.contents) : m_dir / c.name;
        try {
            read_test_json(path);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

} // namespace
