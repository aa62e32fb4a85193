/*
 * Checks Z85 text encoding, which turns every four bytes into five characters, in both directions.
 * The conformance tests take their vectors from a JSON file, with from_hex turning its hex strings
 * into bytes and word building single groups from a number. The remaining tests add refusals and a
 * round trip over all byte values.
 */
#include "support/z85.hpp"
#include "test_data.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using velta::z85_decode;
using velta::z85_encode;

nlohmann::json load_vectors() {
    return velta::testing::read_test_json(velta::testing::test_data_path("z85/z85-vectors.json"));
}

// Reads two digits per byte, so "0aff" gives 0x0a and 0xff; an unpaired last digit is ignored.
std::vector<std::byte> from_hex(const std::string& hex) {
    std::vector<std::byte> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Most significant byte first, the order in which a Z85 group is read. Each cast keeps the low
// eight bits, so 7140 (0x1BE4) gives 00 00 1B E4.
std::vector<std::byte> word(std::uint32_t value) {
    return {static_cast<std::byte>(value >> 24), static_cast<std::byte>(value >> 16),
            static_cast<std::byte>(value >> 8), static_cast<std::byte>(value)};
}

TEST(Z85Conformance, ValidVectorsEncodeAndDecode) {
    const auto vectors = load_vectors();
    int passed = 0;
    for (const auto& v : vectors.at("valid")) {
        const auto name = v.at("name").get<std::string>();
        const auto bytes = from_hex(v.at("hex").get<std::string>());
        const auto text = v.at("z85").get<std::string>();
        const auto encoded = z85_encode(bytes);
        const auto decoded = z85_decode(text);
        // Both checks are fatal because the comparisons below dereference the results.
        ASSERT_TRUE(encoded.has_value()) << name << ": " << encoded.error().message;
        ASSERT_TRUE(decoded.has_value()) << name << ": " << decoded.error().message;
        EXPECT_EQ(*encoded, text) << name;
        EXPECT_EQ(*decoded, bytes) << name;
        passed += (*encoded == text && *decoded == bytes) ? 1 : 0;
    }
    std::cout << "z85-vectors.json valid: passed " << passed << " of " << vectors.at("valid").size()
              << "\n";
}

TEST(Z85Conformance, EveryAlphabetCharacterHasItsValue) {
    const auto alphabet = load_vectors().at("alphabet").get<std::string>();
    // Fatal, since the loop indexes the alphabet up to 84.
    ASSERT_EQ(alphabet.size(), 85U);
    for (std::uint32_t value = 0; value < 85; ++value) {
        // A group is a base-85 number with its most significant digit first, so four leading zeros
        // leave the last character to carry the whole value.
        const std::string text = std::string("0000") + alphabet[value];
        // On a refusal value_or gives an empty result, which cannot equal the expected one, so the
        // check fails without dereferencing anything.
        EXPECT_EQ(z85_encode(word(value)).value_or(""), text) << value;
        EXPECT_EQ(z85_decode(text).value_or(std::vector<std::byte>{}), word(value)) << text;
        // The same digit one place up is worth 85 times as much.
        const std::string shifted = std::string("000") + alphabet[value] + "0";
        EXPECT_EQ(z85_decode(shifted).value_or(std::vector<std::byte>{}), word(value * 85))
            << shifted;
    }
}

TEST(Z85Conformance, InvalidInputIsRefused) {
    const auto vectors = load_vectors();
    int refused = 0;
    for (const auto& v : vectors.at("invalid_decode")) {
        const auto text = v.at("z85").get<std::string>();
        const auto decoded = z85_decode(text);
        EXPECT_FALSE(decoded.has_value()) << text << " (" << v.at("why").get<std::string>() << ")";
        refused += decoded.has_value() ? 0 : 1;
    }
    for (const auto& v : vectors.at("invalid_encode")) {
        const auto encoded = z85_encode(from_hex(v.at("hex").get<std::string>()));
        EXPECT_FALSE(encoded.has_value()) << v.at("hex").get<std::string>();
        refused += encoded.has_value() ? 0 : 1;
    }
    // The overflow entry is a single object, not a list; it is the 1 added to the total printed
    // below.
    const auto overflow = vectors.at("overflow").at("z85").get<std::string>();
    EXPECT_FALSE(z85_decode(overflow).has_value()) << overflow;
    refused += z85_decode(overflow).has_value() ? 0 : 1;
    std::cout << "z85-vectors.json invalid: refused " << refused << " of "
              << vectors.at("invalid_decode").size() + vectors.at("invalid_encode").size() + 1
              << "\n";
}

TEST(Z85, RefusalsThatTheVectorsDoNotCover) {
    // Every entry is five or ten characters long, so none can be refused for its length. The
    // string with a NUL is given its size because the plain constructor would stop at "Hell". Five
    // digits reach 85^5 - 1 = 4437053124 but four bytes only 4294967295, so a group of legal
    // characters can still overflow.
    const std::string refused[] = {
        "Hell\xC3",               // a byte above 0x7F
        std::string("Hell\0", 5), // NUL
        "HelloWorl\x7F",          // DEL, in the second group
        "%nSc0%nSc1",             // an overflowing second group
        "#####",                  // the largest group value
        "%nSd0",                  // just past the largest word
    };
    for (const auto& text : refused) {
        const auto decoded = z85_decode(text);
        EXPECT_FALSE(decoded.has_value()) << text;
        if (!decoded) {
            EXPECT_FALSE(decoded.error().message.empty());
        }
    }
    // None of these sizes is a multiple of four, which encoding requires.
    for (const std::size_t size : {1U, 2U, 3U, 5U, 17U}) {
        EXPECT_FALSE(z85_encode(std::vector<std::byte>(size)).has_value()) << size;
    }
}

TEST(Z85, EveryByteValueRoundTripsInEveryPosition) {
    // Each pass shifts the values by one place, so every byte value sits in each of the four
    // places of a group once.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        std::vector<std::byte> bytes(256);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Value 0, for example, lands at index 0, 255, 254 and 253 in the four passes, which
            // are places 0, 3, 2 and 1 of a group.
            bytes[i] = static_cast<std::byte>((i + offset) % 256);
        }
        const auto text = z85_encode(bytes);
        ASSERT_TRUE(text.has_value());
        // 256 bytes make 64 groups, so 320 characters.
        EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
        EXPECT_EQ(z85_decode(*text).value_or(std::vector<std::byte>{}), bytes);
    }
}

} // namespace
