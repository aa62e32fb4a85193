/*
 * Converts between raw bytes and Z85 text by treating each group as one number: four bytes, most
 * significant first, equal five base-85 digits, most significant first. Both directions share one
 * alphabet string, from which the decode table is built at compile time, so they cannot drift
 * apart. The overall length is checked before the first group is touched, and bad input is
 * reported through the returned Result.
 */
#include "support/z85.hpp"

#include <array>
#include <cstdint>

namespace velta {

namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

constexpr int not_in_alphabet = -1;

// Gives each of the 256 byte values its digit or not_in_alphabet, so a lookup by unsigned char
// stays in bounds for every input byte.
constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    table.fill(not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr auto decode_table = make_decode_table();

} // namespace

Result<std::string> z85_encode(std::span<const std::byte> bytes) {
    if (bytes.size() % 4 != 0) {
        return fail("Z85 encodes whole 4-byte groups; got " + std::to_string(bytes.size()) +
                    " bytes");
    }
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            value = (value << 8) | std::to_integer<std::uint32_t>(bytes[i + j]);
        }
        std::array<char, 5> group{};
        // The remainder yields the last digit first, so the group is filled from the back: bytes
        // 00 00 00 56 (hex) make 86, whose digits are 1 and 1, hence "00011".
        for (std::size_t j = 5; j-- > 0;) {
            group[j] = alphabet[value % 85];
            value /= 85;
        }
        out.append(group.data(), group.size());
    }
    return out;
}

Result<std::vector<std::byte>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) {
        return fail("Z85 text comes in whole 5-character groups; got " +
                    std::to_string(text.size()) + " characters");
    }
    std::vector<std::byte> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // 85^5 - 1 exceeds 2^32 - 1, so the sum is taken in 64 bits and checked.
        std::uint64_t value = 0;
        for (std::size_t j = 0; j < 5; ++j) {
            const int digit = decode_table[static_cast<unsigned char>(text[i + j])];
            if (digit == not_in_alphabet) {
                return fail("character at offset " + std::to_string(i + j) +
                            " is not in the Z85 alphabet");
            }
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFF'FFFFU) {
            return fail("Z85 group at offset " + std::to_string(i) + " exceeds 32 bits");
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
        }
    }
    return out;
}

} // namespace velta
