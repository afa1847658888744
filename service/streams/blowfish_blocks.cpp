// BF_encrypt and BF_decrypt are deprecated in OpenSSL 3 but are the only
// way to the cipher without the legacy provider; the data format needs
// Blowfish itself.
#define OPENSSL_SUPPRESS_DEPRECATED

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

inline BF_LONG LoadBigEndian(const unsigned char* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return BigEndian(value);
}

inline void StoreBigEndian(BF_LONG value, unsigned char* bytes)
{
    const std::uint32_t stored = BigEndian(static_cast<std::uint32_t>(value));
    std::memcpy(bytes, &stored, sizeof stored);
}

template <void (*Cipher)(BF_LONG*, const BF_KEY*)>
void RunBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    for (std::size_t block = 0; block < blocks; ++block, in += kBlowfishBlockSize, out += kBlowfishBlockSize) {
        BF_LONG halves[2] = {LoadBigEndian(in), LoadBigEndian(in + 4)};
        Cipher(halves, &key);
        StoreBigEndian(halves[0], out);
        StoreBigEndian(halves[1], out + 4);
    }
}

} // namespace

void EncipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    RunBlocks<BF_encrypt>(key, in, out, blocks);
}

void DecipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    RunBlocks<BF_decrypt>(key, in, out, blocks);
}
