/*
 * Compares SHA-0 digests of known texts with their expected hex form, feeding each text in several
 * piece sizes to show that the way the input is split does not change the result.
 */
#include "runtime/crypto/sha0.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Hashes text in pieces of pieceSize bytes, so the partial-block path runs.
std::string Sha0Hex(const std::string& text, std::size_t pieceSize)
{
    Sha0Context context;
    Sha0Init(context);
    // An empty text skips the loop, so Sha0Final then runs right after Sha0Init.
    for (std::size_t offset = 0; offset < text.size(); offset += pieceSize)
        Sha0Update(context, text.data() + offset, std::min(pieceSize, text.size() - offset));
    unsigned char digest[kSha0DigestLength];
    Sha0Final(digest, context);
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

TEST(Sha0, MatchesTheStandardsVectors)
{
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {"", "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
        {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
    };
    for (const auto& c : cases) {
        // Blocks are 64 bytes: pieces of 63 straddle their borders, 777 is twelve blocks and 9
        // bytes, and 1048576 takes even the million-byte text in one call.
        for (std::size_t pieceSize : {std::size_t(1), std::size_t(63), std::size_t(777), std::size_t(1) << 20})
            EXPECT_EQ(Sha0Hex(c.text, pieceSize), c.digest) << c.text.size() << " bytes in pieces of " << pieceSize;
    }
}

} // namespace
