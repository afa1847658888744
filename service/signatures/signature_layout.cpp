/*
 * Turns a signature header into its 56 stored bytes and back, and checks a digest count against
 * the header's file size. Encoding and decoding share one set of offsets and move numbers byte by
 * byte, so the result depends neither on the processor's byte order nor on padding inside the
 * struct.
 */
#include "service/signatures/signature_layout.h"

#include <algorithm>

namespace {

// Offsets inside the header, which starts at byte 4 of a signature.
constexpr std::size_t kBlockSizeAt = 0;
constexpr std::size_t kBackupTimeAt = 4;
constexpr std::size_t kMtimeAt = 8;
// Header bytes 12 to 15 and 52 to 55 belong to no field: encoding leaves them 0 and decoding
// ignores them.
constexpr std::size_t kFileSizeAt = 16;
constexpr std::size_t kPatchSizeAt = 24;
constexpr std::size_t kContentDigestAt = 32;

template <typename Value>
void Put(SignatureHeaderBytes& bytes, std::size_t at, Value value)
{
    // Lowest byte first: a 32-bit 4096 is stored as 00 10 00 00.
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t index = 0; index < sizeof(Value); ++index)
        bytes[at + index] = static_cast<unsigned char>(bits >> (8 * index));
}

template <typename Value>
Value Get(const SignatureHeaderBytes& bytes, std::size_t at)
{
    std::uint64_t bits = 0;
    // Each byte is widened to 64 bits before the shift, which reaches 56 for an eight-byte value.
    for (std::size_t index = 0; index < sizeof(Value); ++index)
        bits |= std::uint64_t(bytes[at + index]) << (8 * index);
    return static_cast<Value>(bits);
}

} // namespace

SignatureHeaderBytes EncodeSignatureHeader(const SignatureHeader& header)
{
    SignatureHeaderBytes bytes{};
    Put(bytes, kBlockSizeAt, header.blockSize);
    Put(bytes, kBackupTimeAt, header.backupTime);
    Put(bytes, kMtimeAt, header.mtime);
    Put(bytes, kFileSizeAt, header.fileSize);
    Put(bytes, kPatchSizeAt, header.patchSize);
    std::copy(header.contentDigest.begin(), header.contentDigest.end(), bytes.begin() + kContentDigestAt);
    return bytes;
}

SignatureHeader DecodeSignatureHeader(const SignatureHeaderBytes& bytes)
{
    SignatureHeader header;
    header.blockSize = Get<std::uint32_t>(bytes, kBlockSizeAt);
    header.backupTime = Get<std::uint32_t>(bytes, kBackupTimeAt);
    header.mtime = Get<std::uint32_t>(bytes, kMtimeAt);
    header.fileSize = Get<std::int64_t>(bytes, kFileSizeAt);
    header.patchSize = Get<std::int64_t>(bytes, kPatchSizeAt);
    std::copy_n(bytes.begin() + kContentDigestAt, header.contentDigest.size(), header.contentDigest.begin());
    return header;
}

bool IsDigestCountOf(const SignatureHeader& header, std::int64_t count)
{
    if (header.blockSize == 0 || count < 1)
        return false;
    const std::int64_t blockSize = header.blockSize;
    // A file size of 8200 with blocks of 4096 gives 3 blocks, but 8200 - 8 is exactly two blocks,
    // so a count of 2 is accepted as well.
    const std::int64_t blocks = (header.fileSize - 1) / blockSize + 1;
    return count == blocks || (count == blocks - 1 && header.fileSize > 8 && (header.fileSize - 8) % blockSize == 0);
}
