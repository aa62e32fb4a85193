// `parse_json` reads with simdjson where it can and with the library's reader otherwise. Both
// must agree on every text: what reads, to which value with which number types, and every
// refusal's text (always the library's reader's).

#include "support/json.hpp"
#include "support/json_readers.hpp"
#include "test_support/json_typed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using velta::test_support::typed_json_text;
namespace readers = velta::json_readers;

// Which reader reads a text: the fast one, or the library's (which also refuses every invalid
// text). Compact texts must take the fast path, or it buys nothing.
enum class Path { fast, library };

struct Case {
    std::string text;
    Path path;
    // The value as typed_json_text writes it, or the refusal's text; empty: checked only
    // against the library's reader.
    std::string expected;
};

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A string literal whose text is exactly `size` bytes long.
std::string padded_string(std::size_t size) {
    return '"' + std::string(size - 2, 'x') + '"';
}

std::string outcome(const velta::Result<nlohmann::json>& read) {
    return read ? typed_json_text(*read) : "error: " + read.error().message;
}

void check_case(const Case& c) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    const auto library = readers::read_with_library(c.text, velta::json_depth_limit);
    const auto fast = readers::read_fast(c.text, velta::json_depth_limit);
    EXPECT_EQ(fast.has_value(), c.path == Path::fast);
    if (fast) {
        ASSERT_TRUE(library.has_value()) << "the fast reader read a text the library refuses";
        EXPECT_EQ(typed_json_text(*fast), typed_json_text(*library));
    }
    const auto read = velta::parse_json(c.text);
    EXPECT_EQ(outcome(read), outcome(library));
    if (!c.expected.empty()) {
        EXPECT_EQ(outcome(read), c.expected);
    }
}

TEST(JsonRead, ValidTextsReadAsTheLibraryReadsThem) {
    const std::vector<Case> cases = {
        {R"({"n":1})", Path::fast, "{s1:n=u1,}"},
        {R"({"items":[{"id":0,"name":"item 0","done":false},{"id":1,"name":"item 1","done":true}]})",
         Path::fast, ""},
        {R"([null,true,false,"",[],{}])", Path::fast, "[null,true,false,s0:,[],{},]"},
        // Integers: unsigned when not negative, signed when negative, float beyond 64 bits.
        {"0", Path::fast, "u0"},
        {"-1", Path::fast, "i-1"},
        {"9223372036854775807", Path::fast, "u9223372036854775807"},
        {"9223372036854775808", Path::fast, "u9223372036854775808"},
        {"18446744073709551615", Path::fast, "u18446744073709551615"},
        {"-9223372036854775808", Path::fast, "i-9223372036854775808"},
        {"18446744073709551616", Path::library, "f43f0000000000000"},
        {"-9223372036854775809", Path::library, "fc3e0000000000000"},
        {"100000000000000000000", Path::library, "f4415af1d78b58c40"},
        // "-0" is a signed zero integer, "0" an unsigned one; simdjson does not tell them apart.
        {"-0", Path::library, "i0"},
        {"[0,-0]", Path::library, "[u0,i0,]"},
        {R"({"a":0,"b":"x-0"})", Path::library, "{s1:a=u0,s1:b=s3:x-0,}"},
        {"[-0.0,-0e1,0,-1]", Path::fast, "[f8000000000000000,f8000000000000000,u0,i-1,]"},
        // Floats: a fraction or an exponent makes one, rounded as strtod rounds.
        {"1.0", Path::fast, "f3ff0000000000000"},
        {"1e2", Path::fast, "f4059000000000000"},
        {"1E+2", Path::fast, "f4059000000000000"},
        {"0.1", Path::fast, "f3fb999999999999a"},
        {"2.2250738585072011e-308", Path::fast, "f000fffffffffffff"},
        {"4.9e-324", Path::fast, "f0000000000000001"},
        {"1e-400", Path::fast, "f0000000000000000"},
        {"0e99999999999999999999", Path::fast, "f0000000000000000"},
        {"1.7976931348623157e308", Path::fast, "f7fefffffffffffff"},
        {"0.30000000000000004441", Path::fast, "f3fd3333333333334"},
        // Long mantissas near a halfway point, and underflow to a signed zero.
        {"9007199254740993.0", Path::fast, "f4340000000000000"},
        {"9007199254740993.00000000000000001", Path::fast, "f4340000000000001"},
        {"2.4703282292062328e-324", Path::fast, "f0000000000000001"},
        {"2.4703282292062327e-324", Path::fast, "f0000000000000000"},
        {"-1e-400", Path::fast, "f8000000000000000"},
        // Strings: escapes, surrogate pairs, NUL by escape, UTF-8 kept as it is.
        {R"("\"\\\/\b\f\n\r\t")", Path::fast, "s8:\"\\/\b\f\n\r\t"},
        {R"("\u00e9\ud83d\ude00")", Path::fast, "s6:\xc3\xa9\xf0\x9f\x98\x80"},
        {R"("a\u0000b")", Path::fast, std::string("s3:a\0b", 6)},
        {"\"caf\xc3\xa9 \xf4\x8f\xbf\xbf\"", Path::fast, "s10:caf\xc3\xa9 \xf4\x8f\xbf\xbf"},
        // Duplicate keys: the last value stays.
        {R"({"a":1,"a":[2]})", Path::fast, "{s1:a=[u2,],}"},
        {R"({"a":{"x":1},"b":2,"a":"y"})", Path::fast, "{s1:a=s1:y,s1:b=u2,}"},
        // Spaces are the only whitespace the fast reader takes; tab, line feed and carriage
        // return go to the library's reader, which refuses them inside strings.
        {R"( { "a" : [ 1 , 2 ] } )", Path::fast, "{s1:a=[u1,u2,],}"},
        {"{\n\t\"a\": 1\r\n}", Path::library, "{s1:a=u1,}"},
        {"\xef\xbb\xbf{}", Path::library, "{}"},
        // The depth limit counts arrays and objects alike.
        {nested(128), Path::fast, ""},
        {"[{\"a\":" + nested(126) + "}]", Path::fast, ""},
        // Up to 4 MiB the fast reader reads; a longer text goes to the library's reader.
        {padded_string(velta::json_readers::fast_reader_longest), Path::fast, ""},
        {padded_string(velta::json_readers::fast_reader_longest + 1), Path::library, ""},
    };
    for (const Case& c : cases) {
        check_case(c);
    }
}

TEST(JsonRead, InvalidTextsFailWithTheLibrarysText) {
    const std::vector<Case> cases = {
        {"", Path::library,
         "error: parse error at line 1, column 1: syntax error while parsing value - unexpected "
         "end of input; expected '[', '{', or a literal"},
        {" ", Path::library, ""},
        {nested(129), Path::library, "error: JSON nested deeper than 128 levels"},
        {"[{\"a\":" + nested(127) + "}]", Path::library,
         "error: JSON nested deeper than 128 levels"},
        {std::string("{}\0x", 4), Path::library,
         "error: parse error at line 1, column 3: syntax error - unexpected NUL character"},
        {"1e400", Path::library, "error: number overflow parsing '1e400'"},
        {"-1e400", Path::library, ""},
        {"[1" + std::string(400, '0') + "]", Path::library, ""},
        // Lone and reversed surrogates.
        {R"("\ud800")", Path::library, ""},
        {R"("\udc00")", Path::library, ""},
        {R"("\ud800\u0041")", Path::library, ""},
        {R"("\ude00\ud83d")", Path::library, ""},
        {R"("\ud800\")", Path::library, ""},
        // UTF-8 that is not: overlong, encoded surrogate, beyond U+10FFFF, cut short, stray.
        {"\"\xc0\xaf\"", Path::library, ""},
        {"\"\xe0\x80\xaf\"", Path::library, ""},
        {"\"\xed\xa0\x80\"", Path::library, ""},
        {"\"\xf4\x90\x80\x80\"", Path::library, ""},
        {"\"\xc3\"", Path::library, ""},
        {"\"\x80\"", Path::library, ""},
        {"\"\xff\"", Path::library, ""},
        // Raw control characters inside strings.
        {"\"a\tb\"", Path::library, ""},
        {"\"a\nb\"", Path::library, ""},
        {"\"\x01\"", Path::library, ""},
        {"\"\x7f\"", Path::fast, "s1:\x7f"},
        // Numbers.
        {"01", Path::library, ""},
        {"-01", Path::library, ""},
        {"00", Path::library, ""},
        {"-", Path::library, ""},
        {"1.", Path::library, ""},
        {".5", Path::library, ""},
        {"+1", Path::library, ""},
        {"1e", Path::library, ""},
        {"1e+", Path::library, ""},
        {"1.e5", Path::library, ""},
        {"0x10", Path::library, ""},
        {"NaN", Path::library, ""},
        {"Infinity", Path::library, ""},
        {"[1 2]", Path::library, ""},
        // Structure and literals.
        {"[1,]", Path::library, ""},
        {R"({"a":1,})", Path::library, ""},
        {"[,1]", Path::library, ""},
        {R"({"a"})", Path::library, ""},
        {R"({"a" 1})", Path::library, ""},
        {"{a:1}", Path::library, ""},
        {"'a'", Path::library, ""},
        {R"("\x")", Path::library, ""},
        {R"("\u12")", Path::library, ""},
        {"\"open", Path::library, ""},
        {"[", Path::library, ""},
        {"]", Path::library, ""},
        {"{} x", Path::library, ""},
        {"{}{}", Path::library, ""},
        {"1 2", Path::library, ""},
        {"nul", Path::library, ""},
        {"truex", Path::library, ""},
        {"[true false]", Path::library, ""},
        {"True", Path::library, ""},
        // Whitespace that JSON does not have.
        {"\f{}", Path::library, ""},
        {"\v{}", Path::library, ""},
        {"\xc2\xa0{}", Path::library, ""},
        {"{}\xe3\x80\x80", Path::library, ""},
        {"\xef\xbb\xbf", Path::library, ""},
        {"\xef\xbb{}", Path::library, ""},
    };
    for (const Case& c : cases) {
        check_case(c);
    }
}

// A thread keeps one parser for small texts; a long text in between must not disturb it, nor
// leave anything of itself in the next value.
TEST(JsonRead, ReadsAgainAfterLongAndFailedTexts) {
    std::string long_text = R"({"items":[)";
    for (int i = 0; i < 20000; ++i) {
        long_text += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + "}";
    }
    long_text += "]}";
    const std::vector<std::string> texts = {R"({"n":1})", long_text, "[1,",
                                            R"({"n":2})", long_text, R"({"m":[3]})"};
    for (const std::string& text : texts) {
        check_case({text, text == "[1," ? Path::library : Path::fast, ""});
    }
    EXPECT_EQ(typed_json_text(*velta::parse_json(R"({"m":[3]})")), "{s1:m=[u3,],}");
    EXPECT_EQ(velta::parse_json(long_text)->at("items").size(), 20000U);
}

} // namespace
