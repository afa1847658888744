// The byte layout of a block signature (little-endian):
//     0   4  magic 0x4d524100 (bytes 00 41 52 4D)
//     4   4  block size b
//     8   4  backup time of the described version (the manifest's backuptime)
//    12   4  mtime of that version, Unix seconds
//    16   4  reserved, 0
//    20   8  file size of that version
//    28   8  patch size of that version
//    36  20  content digest of that version (the manifest's hash)
//    56   4  reserved, 0
//    60  20n block digests: the SHA-0 of each b-byte block from offset 0,
//            the last one possibly shorter; n = (file size - 1) / b + 1,
//            one fewer when the cipher's padding made the last block
//            (IsDigestCountOf)
// Bytes 4 to 59 are the header. A new signature carries only its block
// size until the sender fills the rest from the version the servers took.
#pragma once

#include "runtime/crypto/sha0.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kSignatureMagic = 0x4d524100;
constexpr std::size_t kSignatureHeaderLength = 56;
constexpr std::size_t kSignatureDigestOffset = 60;

struct SignatureHeader {
    std::uint32_t blockSize = 0;
    std::uint32_t backupTime = 0;
    std::uint32_t mtime = 0;
    std::int64_t fileSize = 0;
    std::int64_t patchSize = 0;
    std::array<unsigned char, kSha0DigestLength> contentDigest{};
};

using SignatureHeaderBytes = std::array<unsigned char, kSignatureHeaderLength>;

SignatureHeaderBytes EncodeSignatureHeader(const SignatureHeader& header);
SignatureHeader DecodeSignatureHeader(const SignatureHeaderBytes& bytes);

// Whether a signature of this header holds count digests: one for each block
// of the file's own bytes (one for an empty file), none for a header no
// signature can have (block size 0). The header's file size is the stored
// one, which the cipher pads by one to eight bytes: a file that ends at the
// end of a block has one digest fewer than that size has blocks.
bool IsDigestCountOf(const SignatureHeader& header, std::int64_t count);
