/*
 * Works out the values of a new patch line, pushes size events and closes the stream chain for the
 * encoders.
 */
#include "service/prepare/encoded_version.h"

#include "runtime/log/log.h"
#include "service/streams/blowfish_output_stream.h"

std::uint32_t UnixSeconds(const FILETIME& time)
{
    constexpr std::int64_t unixEpoch = 116444736000000000; // 1970-01-01 in FILETIME units
    // FILETIME counts in units of 100 ns, so 10000000 make a second; a remainder is dropped.
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(FileTimeToUInt64(time)) - unixEpoch) / 10000000);
}

std::int64_t StoredFileSize(std::int64_t size, bool keyed)
{
    // With a key, 13 becomes 13 + 8 - 5 = 16, and 16 becomes 24, since an exact multiple still
    // gains a whole block.
    return keyed ? size + 8 - size % 8 : size;
}

PatchInfo NewPatchInfo(const WIN32_FILE_ATTRIBUTE_DATA& attributes, std::int64_t fileSize,
                       std::int64_t compressedSize)
{
    return PatchInfo(0, UnixSeconds(attributes.ftCreationTime), UnixSeconds(attributes.ftLastWriteTime), fileSize,
                     compressedSize, wxString(), 0, attributes.dwFileAttributes & kManifestAttributes);
}

void PushSizeEvent(HeldStatusQueue* queue, PipeMessageCode code, std::int64_t value)
{
    if (queue)
        queue->Push(std::make_unique<PipeMessage>(code, value));
}

bool EndChain(const wxString& fileName, wxBlowfishOutputStream* cipher, ShareFiles& shares)
{
    // The cipher closes first, as its last block still has to reach the share stream. When that
    // fails, End is not called.
    const bool cipherClosed = !cipher || cipher->Close();
    if (!cipherClosed || !shares.GetStream().End()) {
        LogError("Failed to write shares of %s", fileName);
        return false;
    }
    return true;
}
