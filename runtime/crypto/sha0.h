// SHA-0, the 1993 Secure Hash Standard: the content hash of every file the
// data path sends and of the block signatures. The servers compare it, so
// it cannot be swapped for SHA-1; OpenSSL 3 no longer carries it.
//
// Users: the share stream, the block signatures, the patch encoders.
// Thread-safety: a context is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha0Context {
    std::uint32_t state[5];
    std::uint64_t length;  // bytes hashed so far
    unsigned char block[64];
    std::size_t used;  // bytes waiting in block
};

constexpr std::size_t kSha0DigestLength = 20;

void Sha0Init(Sha0Context& context);
void Sha0Update(Sha0Context& context, const void* data, std::size_t size);
void Sha0Final(unsigned char (&digest)[kSha0DigestLength], Sha0Context& context);
