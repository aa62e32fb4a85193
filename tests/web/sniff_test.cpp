/*
 * Checks sniff_html, which takes raw bytes and says whether they open like an HTML page. One test
 * joins each listed signature, in three letter cases, with bytes that may or may not end it. A
 * table then covers hand-picked edges such as leading whitespace, near misses and NUL bytes, and
 * the last test runs the WPT data and prints a tally. The case helpers feed the first test and a
 * hex decoder feeds the last.
 */
#include "test_data.hpp"
#include "web/sniff.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velta::web::sniff_html;

// The letters are upper case because lower() and mixed() derive the other two forms from these.
constexpr const char* signatures[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

std::string lower(std::string s) {
    for (auto& c : s) {
        // ASCII cases differ by 0x20, so 'A' (0x41) becomes 'a' (0x61). '<', '!', '-' and the
        // space lie outside the range and stay as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
    }
    return s;
}

// Alternating case, so a comparison that folds only one side or only the first letter fails.
std::string mixed(std::string s) {
    // Changes even positions only: "<HTML" gives "<HtMl". In "<B" the letter sits at position 1,
    // so that form equals the upper-case one and is just tested twice.
    for (std::size_t i = 0; i < s.size(); i += 2) {
        if (s[i] >= 'A' && s[i] <= 'Z') {
            s[i] = static_cast<char>(s[i] + 0x20);
        }
    }
    return s;
}

TEST(SniffHtml, EverySignatureInEveryCaseNeedsASpaceOrGreaterThanAfterIt) {
    // NUL needs the count constructor: the literal "\0" would convert to an empty string, and the
    // check would repeat the bare signature.
    const std::string not_terminating[] = {"\t", "\n", "\r", "\f",
                                           "/",  "x",  "=",  std::string(1, '\0')};
    // Converting to std::string lets the braced list below hold one type and lets + join the
    // pieces.
    for (const std::string sig : signatures) {
        for (const auto& form : {sig, lower(sig), mixed(sig)}) {
            EXPECT_TRUE(sniff_html(form + " ")) << form;
            EXPECT_TRUE(sniff_html(form + ">")) << form;
            EXPECT_TRUE(sniff_html(form + ">rest of page")) << form;
            EXPECT_FALSE(sniff_html(form)) << form << " with nothing after it";
            for (const auto& after : not_terminating) {
                // The byte is reported as a number, since a tab or NUL would be invisible in the
                // message.
                EXPECT_FALSE(sniff_html(form + after))
                    << form << " followed by byte " << static_cast<int>(after[0]);
            }
        }
    }
}

TEST(SniffHtml, Table) {
    struct Case {
        // A std::string, not a C string, so that rows can hold NUL bytes. Those rows pass an
        // explicit length, as in 9 + 1 + 5 = 15 for the doctype with a NUL inside.
        std::string bytes;
        bool html;
        const char* why;
    };
    // A hex escape takes in every hex digit after it, so the row with 0x01 splits its literal
    // before the D of DOCTYPE.
    const Case cases[] = {
        {"", false, "empty"},
        {"<", false, "too short"},
        {"<B", false, "signature with no terminating byte"},
        {"<B>", true, "shortest match"},
        {"<b ", true, "lower case"},
        {"<BR>", true, "<BR is its own signature"},
        {"<br/>", false, "no <BR or <B match is followed by a terminating byte"},
        {"<BODY>", true, "<BODY"},
        {"<BOD>", false, "a prefix of <BODY is not <B"},
        {"<Bx>", false, "<B followed by a letter"},
        {"<bodyx>", false, "<BODY followed by a letter"},
        {"<P>", true, "<P"},
        {"<PRE>", false, "<PRE is no signature"},
        {"<H1>", true, "<H1"},
        {"<H2>", false, "only <H1 is a signature"},
        {"<!-- comment -->", true, "comment opener and a space"},
        {"<!---->", false, "comment opener followed by a dash"},
        {"<!DOCTYPE html>", true, "doctype, mixed case"},
        {"<!doctype html>", true, "doctype, lower case"},
        {"<!DOCTYPE  HTML>", false, "two spaces inside the doctype signature"},
        {"<!DOCTYPEHTML>", false, "no space inside the doctype signature"},
        {"<!DOCTYPE\tHTML>", false, "tab inside the doctype signature"},
        {" \t\n\f\r<html>", true, "all five leading whitespace bytes"},
        {"\v<html>", false, "0x0B is not skipped"},
        {"\xC2\xA0<html>", false, "no-break space is not skipped"},
        {"\xEF\xBB\xBF<html>", false, "a byte order mark is not skipped"},
        {"x<html>", false, "anything else before the signature"},
        {"   ", false, "only whitespace"},
        {"<html\t", false, "tab after the signature"},
        {"<html\n", false, "line feed after the signature"},
        {"<html\r\n", false, "carriage return after the signature"},
        {"<?xml version=\"1.0\"?>", false, "XML is not HTML"},
        {"%PDF-1.4", false, "PDF"},
        // Only letters fold: masking every byte with 0xDF would take 0x1C for "<", 0x01 for "!"
        // and 0x00 for the space inside the doctype.
        {"\x1Chtml>", false, "0x1C is not <"},
        {"<\x01"
         "DOCTYPE HTML>",
         false, "0x01 is not !"},
        {std::string("<!DOCTYPE\0HTML>", 15), false, "NUL is not the inner space"},
        {std::string("\0<html>", 7), false, "NUL is not whitespace"},
        {std::string("<html>\0", 7), true, "bytes after the terminator do not matter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff_html(c.bytes), c.html) << c.why;
    }
}

// Turns "3C 48" into "<H". Bytes must be separated by whitespace, because a run such as "3C48"
// would be read as one number and cut to its low byte. A token that does not start with a hex
// number makes stoi throw.
std::string from_hex(const std::string& spaced) {
    std::istringstream in(spaced);
    std::string out;
    std::string byte;
    while (in >> byte) {
        out += static_cast<char>(std::stoi(byte, nullptr, 16));
    }
    return out;
}

// The WPT scriptable sniffing list: every case where sniffing runs (no nosniff header) must come
// out as text/html exactly when the HTML rule fires. Cases with nosniff test the fetch layer's
// decision not to sniff at all, which is not this function's.
TEST(SniffHtml, WptScriptableListWhereSniffingRuns) {
    const auto cases = velta::testing::read_test_json(
        velta::testing::test_data_path("wpt-mimesniff/scriptable-mime-types.json"));
    int passed = 0;
    int failed = 0;
    int html = 0;
    int not_applicable = 0;
    for (const auto& c : cases) {
        bool nosniff = false;
        for (const auto& header : c.at("headers")) {
            // The header's presence decides; its value is not read.
            nosniff = nosniff || header.at(0).get<std::string>() == "X-Content-Type-Options";
        }
        if (nosniff) {
            ++not_applicable;
            continue;
        }
        const bool expected = c.at("expected_mime_type").get<std::string>() == "text/html";
        const bool got = sniff_html(from_hex(c.at("payload").get<std::string>()));
        EXPECT_EQ(got, expected) << c.at("description").get<std::string>();
        ++(got == expected ? passed : failed);
        html += expected ? 1 : 0;
    }
    std::cout << "scriptable-mime-types.json: passed " << passed << " (" << html
              << " of them HTML), failed " << failed << ", not applicable " << not_applicable
              << " (nosniff: the caller does not sniff)\n";
    // Guards against data that proves nothing. When all cases pass, passed - html is the number of
    // payloads rightly refused, so both kinds must occur.
    EXPECT_GT(html, 0);
    EXPECT_GT(passed - html, 0);
}

} // namespace
