#include "service/streams/blowfish_blocks.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Written so that the compiler makes one load or store and one byte swap of
// each half: the byte-by-byte form took some thirty instructions a block,
// about a tenth of the cipher's time.
inline std::uint32_t BigEndian(std::uint32_t value)
{
    if constexpr (std::endian::native == std::endian::big)
        return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

inline std::uint32_t LoadBigEndian(const unsigned char* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return BigEndian(value);
}

inline void StoreBigEndian(std::uint32_t value, unsigned char* bytes)
{
    const std::uint32_t stored = BigEndian(value);
    std::memcpy(bytes, &stored, sizeof stored);
}

// The round function over the key's four S-boxes.
inline std::uint32_t Mix(const BF_LONG* s, std::uint32_t x)
{
    return ((s[x >> 24] + s[0x100 + ((x >> 16) & 0xFF)]) ^ s[0x200 + ((x >> 8) & 0xFF)]) + s[0x300 + (x & 0xFF)];
}

// One block's halves through the sixteen rounds.
struct Halves {
    std::uint32_t left;
    std::uint32_t right;
};

inline Halves Load(const unsigned char* block, BF_LONG whitening)
{
    return {LoadBigEndian(block) ^ whitening, LoadBigEndian(block + 4)};
}

inline void Store(const Halves& halves, BF_LONG whitening, unsigned char* block)
{
    StoreBigEndian(halves.right ^ whitening, block);
    StoreBigEndian(halves.left, block + 4);
}

// Blowfish as BF_encrypt and BF_decrypt compute it, on four blocks at once:
// each round of one block waits for its four S-box loads, so four blocks
// side by side keep the processor busy where one block alone left it idle.
// The blocks are separate variables, not an array, so that the compiler
// keeps them in registers instead of shuffling them through vectors.
template <bool Encipher>
void RunFour(const BF_KEY& key, const unsigned char* in, unsigned char* out)
{
    const BF_LONG* p = key.P;
    const BF_LONG* s = key.S;
    const BF_LONG first = p[Encipher ? 0 : BF_ROUNDS + 1];
    Halves a = Load(in, first);
    Halves b = Load(in + kBlowfishBlockSize, first);
    Halves c = Load(in + 2 * kBlowfishBlockSize, first);
    Halves d = Load(in + 3 * kBlowfishBlockSize, first);
    for (int round = 1; round <= BF_ROUNDS; round += 2) {
        const BF_LONG odd = p[Encipher ? round : BF_ROUNDS + 1 - round];
        const BF_LONG even = p[Encipher ? round + 1 : BF_ROUNDS - round];
        a.right ^= odd ^ Mix(s, a.left);
        b.right ^= odd ^ Mix(s, b.left);
        c.right ^= odd ^ Mix(s, c.left);
        d.right ^= odd ^ Mix(s, d.left);
        a.left ^= even ^ Mix(s, a.right);
        b.left ^= even ^ Mix(s, b.right);
        c.left ^= even ^ Mix(s, c.right);
        d.left ^= even ^ Mix(s, d.right);
    }
    const BF_LONG last = p[Encipher ? BF_ROUNDS + 1 : 0];
    Store(a, last, out);
    Store(b, last, out + kBlowfishBlockSize);
    Store(c, last, out + 2 * kBlowfishBlockSize);
    Store(d, last, out + 3 * kBlowfishBlockSize);
}

template <bool Encipher>
void RunOne(const BF_KEY& key, const unsigned char* in, unsigned char* out)
{
    const BF_LONG* p = key.P;
    Halves a = Load(in, p[Encipher ? 0 : BF_ROUNDS + 1]);
    for (int round = 1; round <= BF_ROUNDS; round += 2) {
        a.right ^= p[Encipher ? round : BF_ROUNDS + 1 - round] ^ Mix(key.S, a.left);
        a.left ^= p[Encipher ? round + 1 : BF_ROUNDS - round] ^ Mix(key.S, a.right);
    }
    Store(a, p[Encipher ? BF_ROUNDS + 1 : 0], out);
}

template <bool Encipher>
void RunBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    for (; blocks >= 4; blocks -= 4, in += 4 * kBlowfishBlockSize, out += 4 * kBlowfishBlockSize)
        RunFour<Encipher>(key, in, out);
    for (; blocks > 0; --blocks, in += kBlowfishBlockSize, out += kBlowfishBlockSize)
        RunOne<Encipher>(key, in, out);
}

} // namespace

void EncipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    RunBlocks<true>(key, in, out, blocks);
}

void DecipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    RunBlocks<false>(key, in, out, blocks);
}

std::size_t BlowfishPaddingLength(const unsigned char* plaintext, std::size_t length)
{
    if (length == 0)
        return 0;
    const std::size_t value = plaintext[length - 1];
    if (value < 1 || value > kBlowfishBlockSize || value > length)
        return 0;
    for (std::size_t index = length - value; index < length; ++index) {
        if (plaintext[index] != value)
            return 0;
    }
    return value;
}
