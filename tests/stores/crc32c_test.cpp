/*
 * Checks UpdateCrc32c against published check values and against a second, simpler computation of
 * the same checksum. The function works on a register the caller owns: the caller sets the start
 * value and inverts the result, and in between the register can be passed from call to call.
 */
#include "stores/manifest/crc32c.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The textbook byte-at-a-time form, independent of the library.
std::uint32_t TableCrc32c(std::uint32_t crcRegister, const std::vector<unsigned char>& bytes)
{
    // The table is built once, at the first call. Each entry is its index shifted right eight
    // times, with the polynomial mixed in whenever a 1 falls out. Index 128 shifts down to 1 in
    // seven steps, and the eighth makes it 0x82F63B78.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t index = 0; index < 256; ++index) {
            std::uint32_t value = index;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ 0x82F63B78u : value >> 1;
            entries[index] = value;
        }
        return entries;
    }();
    // The low byte of the register picks the entry: from 0xFFFFFFFF, the character '1' (0x31)
    // gives 0xFF ^ 0x31 = 0xCE.
    for (unsigned char byte : bytes)
        crcRegister = (crcRegister >> 8) ^ table[(crcRegister ^ byte) & 0xFF];
    return crcRegister;
}

std::vector<unsigned char> RandomBytes(std::size_t length, std::uint32_t seed)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(length);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

TEST(Crc32c, GivesTheKnownCheckValues)
{
    const struct {
        const char* text;
        std::uint32_t inverted;
    } cases[] = {{"123456789", 0xE3069283u}, {"abc", 0x364B3FB7u}};
    for (const auto& c : cases) {
        std::uint32_t crcRegister = 0xFFFFFFFF;
        UpdateCrc32c(crcRegister, std::strlen(c.text), c.text);
        EXPECT_EQ(~crcRegister, c.inverted) << c.text;
    }
}

class Crc32cLengths : public testing::TestWithParam<std::size_t> {};

TEST_P(Crc32cLengths, MatchesTheTableDrivenDefinition)
{
    const std::vector<unsigned char> bytes = RandomBytes(GetParam(), 1);
    // No inversion inside: any start value carries through unchanged.
    for (std::uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        std::uint32_t crcRegister = start;
        UpdateCrc32c(crcRegister, bytes.size(), bytes.data());
        EXPECT_EQ(crcRegister, TableCrc32c(start, bytes)) << std::hex << start;
    }
}

TEST_P(Crc32cLengths, ContinuesARegisterAcrossTwoCalls)
{
    const std::vector<unsigned char> bytes = RandomBytes(GetParam(), 2);
    // The lengths 0 and 1 make the first part empty, while 7 splits into 2 and 5, so the second
    // call starts at an odd place in the data.
    const std::size_t split = bytes.size() / 3;
    std::uint32_t crcRegister = 0xFFFFFFFF;
    UpdateCrc32c(crcRegister, split, bytes.data());
    UpdateCrc32c(crcRegister, bytes.size() - split, bytes.data() + split);
    EXPECT_EQ(crcRegister, TableCrc32c(0xFFFFFFFF, bytes));
}

INSTANTIATE_TEST_SUITE_P(Crc32c, Crc32cLengths, testing::Values(0, 1, 7, 64, 1000, 65537));

} // namespace
