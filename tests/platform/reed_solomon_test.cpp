/*
 * Checks an erasure code that turns a block into nine data shares and three check shares. Each
 * test gets a context for blocks of up to 4608 bytes; Encode copies the shares out and releases
 * them. The tests look at the layout of the data shares, at refused sizes, and at recovery, where
 * ISA-L rebuilds lost shares on its own from a Cauchy matrix, so the shares must fit that matrix
 * and not just the encoder's own idea of it.
 */
#include "platform/reed_solomon/reed_solomon.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

class ReedSolomon : public testing::Test {
protected:
    void SetUp() override
    {
        // Global setup precedes the context, and TearDown undoes both in reverse order.
        ASSERT_EQ(rs_global_init(), 0);
        // Nine data and three check shares; 4608 is 9 * 512, so a full block needs no padding.
        context = rs_init(9, 3, 4608);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        rs_free(context);
        rs_global_free();
    }

    // The shares of one block, released again through the context.
    std::vector<std::vector<unsigned char>> Encode(const std::vector<unsigned char>& block)
    {
        int shareLength = -1;
        unsigned char** shares = rs_encode(context, block.data(), int(block.size()), &shareLength);
        // A refused block gives an empty list, which the callers catch by asking for 12 shares.
        if (!shares)
            return {};
        std::vector<std::vector<unsigned char>> copies;
        for (int i = 0; i < 12; ++i) {
            copies.emplace_back(shares[i], shares[i] + shareLength);
            context->release(shares[i]);
        }
        // The array goes last, because the loop still reads the share pointers from it.
        context->release(shares);
        return copies;
    }

    rs_context* context = nullptr;
};

std::vector<unsigned char> RandomBytes(std::size_t size)
{
    // Seeded with the size, so each run tests the same bytes.
    std::mt19937 random{unsigned(size)};
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

TEST_F(ReedSolomon, DataSharesAreTheBlockCutInNinePaddedWithZeros)
{
    // The share length is the block length divided by nine, rounded up: 784 / 9 is 87.1, giving
    // 88.
    const struct {
        int length;
        std::size_t shareLength;
    } cases[] = {{1, 1}, {9, 1}, {10, 2}, {784, 88}, {4607, 512}, {4608, 512}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> block = RandomBytes(c.length);
        const auto shares = Encode(block);
        ASSERT_EQ(shares.size(), 12u) << c.length;
        std::vector<unsigned char> joined;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(shares[i].size(), c.shareLength) << c.length;
        // For length 10 the nine shares of 2 bytes join to 18: the first 10 are the block and the
        // other 8 must be zero.
        for (int i = 0; i < 9; ++i)
            joined.insert(joined.end(), shares[i].begin(), shares[i].end());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), joined.begin())) << c.length;
        EXPECT_TRUE(std::all_of(joined.begin() + c.length, joined.end(), [](unsigned char b) { return b == 0; }))
            << c.length;
    }
}

TEST_F(ReedSolomon, RefusesLengthsOutsideTheBlock)
{
    // One byte more than the context allows.
    const std::vector<unsigned char> block(4609);
    int shareLength = -1;
    EXPECT_EQ(rs_encode(context, block.data(), 0, &shareLength), nullptr);
    EXPECT_EQ(rs_encode(context, block.data(), 4609, &shareLength), nullptr);
    EXPECT_EQ(rs_init(10, 3, 4608), nullptr);
}

TEST_F(ReedSolomon, AnyThreeLostSharesAreRecoveredFromTheOtherNine)
{
    const std::vector<unsigned char> block = RandomBytes(4000);
    const auto shares = Encode(block);
    ASSERT_EQ(shares.size(), 12u);
    const int length = int(shares[0].size());

    // Row i holds the factors that make share i from the nine data shares; the first nine rows are
    // the identity, which is why data shares are plain pieces of the block.
    unsigned char matrix[12 * 9];
    gf_gen_cauchy1_matrix(matrix, 12, 9);
    const std::vector<int> kept = {1, 2, 3, 5, 6, 7, 9, 10, 11}; // shares 0, 4 and 8 lost
    unsigned char survivors[9 * 9], inverse[9 * 9];
    for (int row = 0; row < 9; ++row)
        std::copy_n(matrix + kept[row] * 9, 9, survivors + row * 9);
    // The kept rows turn data into surviving shares, so their inverse turns survivors back into
    // data.
    ASSERT_EQ(gf_invert_matrix(survivors, inverse, 9), 0);

    // All three are data shares, so their rows of the inverse are enough to rebuild them.
    const int lost[] = {0, 4, 8};
    unsigned char recoveryRows[3 * 9];
    for (int i = 0; i < 3; ++i)
        std::copy_n(inverse + lost[i] * 9, 9, recoveryRows + i * 9);
    // ISA-L expands each factor to 32 bytes: 32 * 9 * 3 = 864.
    std::vector<unsigned char> tables(32 * 9 * 3);
    ec_init_tables(9, 3, recoveryRows, tables.data());
    std::vector<std::vector<unsigned char>> recovered(3, std::vector<unsigned char>(length));
    unsigned char* sources[9];
    unsigned char* targets[3];
    // Sources must stand in the order of the rows that were inverted. The cast only suits the
    // parameter type; the sources are read, not written.
    for (int row = 0; row < 9; ++row)
        sources[row] = const_cast<unsigned char*>(shares[kept[row]].data());
    for (int i = 0; i < 3; ++i)
        targets[i] = recovered[i].data();
    ec_encode_data(length, 9, 3, tables.data(), sources, targets);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recovered[i], shares[lost[i]]) << "share " << lost[i];
}

} // namespace
