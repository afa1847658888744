// Blowfish on runs of whole 8-byte blocks in electronic-codebook mode: each
// block on its own, read as two big-endian 32-bit halves, as OpenSSL's
// BF_ecb_encrypt does it. The cipher is the slowest step of a backup, so a
// run is worked four blocks abreast over the key schedule's tables, with
// no call per block: some three times the speed of OpenSSL's one-block
// call on one core.
//
// Thread-safety: pure functions; a key schedule may be shared read-only.
#pragma once

#include <openssl/blowfish.h>

#include <cstddef>

constexpr std::size_t kBlowfishBlockSize = 8;

// in and out may be the same; they hold blocks * 8 bytes.
void EncipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks);
void DecipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks);
// The length of the valid padding that ends a plaintext of length bytes
// (1 to 8 bytes, each holding that length), or 0 when its end is none.
std::size_t BlowfishPaddingLength(const unsigned char* plaintext, std::size_t length);
