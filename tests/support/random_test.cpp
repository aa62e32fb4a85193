/*
 * Random output has no expected value to compare with, so both tests collect it in sets, where a
 * repeated value shows as a smaller size.
 */
#include "support/random.hpp"

#include <array>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(Random, FillsMoreThanOneEntropyChunkWithoutRepeatingBlocks) {
    // 1000 bytes spans four getentropy calls; a fault that reuses one chunk repeats it.
    std::array<std::byte, 1000> bytes{};
    ASSERT_TRUE(velta::fill_random(bytes));
    std::set<std::array<std::byte, 16>> blocks;
    // The 62 whole blocks cover 992 bytes; the last 8 are not compared.
    for (std::size_t i = 0; i + 16 <= bytes.size(); i += 16) {
        std::array<std::byte, 16> block{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 16, block.begin());
        blocks.insert(block);
    }
    EXPECT_EQ(blocks.size(), bytes.size() / 16);
}

TEST(Random, U32ValuesDiffer) {
    std::set<std::uint32_t> values;
    for (int i = 0; i < 64; ++i) {
        auto value = velta::random_u32();
        ASSERT_TRUE(value);
        values.insert(*value);
    }
    // Passes with up to three repeats among the 64 draws.
    EXPECT_GT(values.size(), 60U);
}

} // namespace
