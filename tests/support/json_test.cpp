#include "support/json.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// The writer takes shortcuts for structure, integers and plain ASCII strings; every text it
// writes must still be the library's compact text, byte for byte.
TEST(JsonWrite, WritesWhatTheLibraryWrites) {
    const std::vector<Json> values = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        0.1,
        -0.0,
        1.0,
        1e300,
        5e-324,
        "",
        "plain text",
        "quote \" backslash \\ slash /",
        "controls \b\f\n\r\t \x01 \x1f end",
        "delete \x7f",
        "caf\xc3\xa9 \xf0\x9f\x98\x80",
        Json::array(),
        Json::object(),
        Json::parse(R"([1,[2,[3,[]]],{"a":{"b":{}}}])"),
        Json::parse(R"({"z":1,"a":2,"é":3,"tab\tkey":[true,null,1.5],"":"empty key"})"),
        Json::parse(
            R"({"items":[{"id":0,"name":"item 0","done":false},{"id":1,"name":"item 1","done":true}]})"),
    };
    for (const Json& value : values) {
        const auto written = velta::write_json(value);
        ASSERT_TRUE(written.has_value()) << value.dump();
        EXPECT_EQ(*written, value.dump());
    }
}

// A string or key that is not UTF-8 fails with the library's own description, wherever it sits.
TEST(JsonWrite, BytesThatAreNotUtf8FailAsTheLibrarySays) {
    const std::string bad = "ok \xff";
    const std::vector<Json> values = {
        Json(bad),
        Json::array({1, "a", bad}),
        Json::object({{"k", Json::array({bad})}}),
        Json::object({{bad, 1}}),
    };
    for (const Json& value : values) {
        const auto written = velta::write_json(value);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message, "invalid UTF-8 byte at index 3: 0xFF");
    }
}

} // namespace
