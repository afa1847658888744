// Blowfish on runs of whole 8-byte blocks in electronic-codebook mode: each
// block on its own, read as two big-endian 32-bit halves, as OpenSSL's
// BF_ecb_encrypt does it. One loop per run keeps the cipher, the slowest
// step of a backup, free of per-block call overhead.
//
// Thread-safety: pure functions; a key schedule may be shared read-only.
#pragma once

#include <openssl/blowfish.h>

#include <cstddef>

constexpr std::size_t kBlowfishBlockSize = 8;

// in and out may be the same; they hold blocks * 8 bytes.
void EncipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks);
void DecipherBlocks(const BF_KEY& key, const unsigned char* in, unsigned char* out, std::size_t blocks);
