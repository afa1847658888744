/*
 * Builds the patch of one file from its changed blocks and the version already held. BeginPatch
 * first reads the whole file if a new signature or the plaintext MD5 is wanted, then settles the
 * sorted list of ranges, updates a loaded signature, and writes the range headers followed by the
 * data to the share stream. SignatureWork carries the signature through these stages. Headers and
 * data come from two passes over the same list, so the list must not change between them.
 * EncodePatch runs the same work through to a finished record.
 */
#include "service/prepare/patch_encoder.h"

#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "service/prepare/encoded_version.h"
#include "service/prepare/stream_copy.h"
#include "service/signatures/signatures.h"
#include "service/streams/streams.h"

#include <algorithm>
#include <vector>

namespace {

std::int64_t FileSize(const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
    // high 1 and low 5 give 4294967301.
    return (std::int64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}

std::int64_t SharesFor(std::int64_t bytes)
{
    // Every started group of 9 data bytes counts as 12 share bytes: 10 bytes make 2 groups, thus
    // 24.
    return (bytes + 8) / 9 * 12;
}

bool WriteText(wxOutputStream& sink, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return sink.Write(bytes.data(), bytes.length()).LastWrite() == bytes.length();
}

// The signature of the new content: the stored one brought up to date, a
// new one read in the optional pass, or none.
struct SignatureWork {
    std::unique_ptr<wxMemoryStream> signature;
    SignatureHeader header;
    // True when a stored signature was found: ReadWholeFile then makes no new one, and BeginPatch
    // updates this one from the changed blocks.
    bool loaded = false;
};

// The pass over the whole file for a new signature and the plaintext MD5.
// False when the pass failed or was stopped.
bool ReadWholeFile(const EncoderInput& input, wxInputStream& source, std::int64_t size, SignatureWork& work,
                   wxString& md5)
{
    const bool keepMd5 = input.keepPlainMd5;
    std::uint32_t blockSize = 0;
    std::size_t digestOffset = 0;
    // The order of the tests matters: DeltaRule supplies the block size that NewSignature takes.
    const bool newSignature = !work.loaded && DeltaRule(input.fileName, size, blockSize) &&
                              NewSignature(blockSize, work.header, work.signature, digestOffset);
    if (!newSignature && !keepMd5)
        return true;
    PushSizeEvent(input.statusQueue, PipeMessageCode::PatchSize, size);
    wxNullStream sink;
    wxMD5OutputStream digest(sink);
    wxOutputStream& target = keepMd5 ? static_cast<wxOutputStream&>(digest) : sink;
    bool read;
    std::int64_t got = 0;
    if (newSignature) {
        wxRDiffFilterInputStream digests(source, *work.signature, blockSize);
        read = CopyStream(digests, target, size, &got) && digests.Finish();
    } else {
        read = CopyStream(source, target, size, &got);
    }
    // A successful copy is not enough: a file that has become shorter yields fewer bytes than its
    // attributes promised, and digests of it would not fit the recorded size.
    read = read && got == size;
    if (keepMd5)
        md5 = digest.GetHexDigest();
    if (!read) {
        if (!IsStopRequested())
            LogError("Unable to read from file %s.", input.fileName);
        return false;
    }
    // UpdateSignature and the range loop read from this same stream later, so the end state is
    // cleared and the position taken back to the start.
    source.Reset();
    return source.SeekI(0) == 0;
}

} // namespace

std::unique_ptr<EncodedFile> BeginPatch(const EncoderInput& input, std::int64_t blockSize,
                                        std::unordered_set<std::int64_t>& changedBlocks, const PatchInfo* previous)
{
    if (!previous) {
        LogError("Patch file being prepared, but no previous patch!");
        return nullptr;
    }
    const wxString& name = input.fileName;
    wxWin32InputStream file(input.file, false);
    wxPrepareFilterInputStream source(file, input.statusQueue);
    const std::int64_t size = FileSize(input.attributes);

    SignatureWork work;
    std::size_t digestOffset = 0;
    work.loaded = LoadSignatureForUpdate(name, work.header, work.signature, digestOffset);
    wxString md5;
    if (!ReadWholeFile(input, source, size, work, md5))
        return nullptr;

    const bool keyed = input.keySchedule != nullptr;
    const std::int64_t newSize = StoredFileSize(size, keyed);
    PatchInfo patch = NewPatchInfo(input.attributes, newSize, 0);

    auto shares = std::make_unique<ShareFiles>();
    if (!shares->Create(name, *input.sharePool))
        return nullptr;
    wxRsOutputStream& stream = shares->GetStream();

    // Blocks appended since the previous version.
    std::int64_t appended = 0;
    // Starts at the block holding the old end, which may have been only partly filled. With
    // 4096-byte blocks, growth from 10000 to 20000 bytes adds blocks 2, 3 and 4. Blocks already
    // marked are not counted again, and a file cut back to a lower block adds none.
    for (std::int64_t k = previous->filesize / blockSize; k <= newSize / blockSize; ++k)
        appended += changedBlocks.insert(k).second ? blockSize : 0;
    if (appended > 0) {
        PushSizeEvent(input.statusQueue, PipeMessageCode::PreparedSize, appended);
        PushSizeEvent(input.statusQueue, PipeMessageCode::SendTotalAdd, SharesFor(appended));
    }

    std::vector<std::int64_t> ranges;
    for (std::int64_t k : changedBlocks) {
        // Drops blocks past the new end after a shrink. A block starting exactly at the end stays
        // and gives a range of length 0.
        if (k * blockSize <= newSize)
            ranges.push_back(k);
    }
    // The stored ciphertext must end in this version's padding, which only
    // the block holding the new end carries.
    if (keyed && std::find(ranges.begin(), ranges.end(), (newSize - 1) / blockSize) == ranges.end())
        ranges.push_back((newSize - 1) / blockSize);
    // The patch carries at least one range. With 4096-byte blocks and no key, a file cut from
    // 20000 to 10000 bytes with no marked blocks gets block 2.
    if (ranges.empty())
        ranges.push_back(newSize / blockSize);
    // The set has no order, while the checks below refuse an offset lower than the one before it.
    std::sort(ranges.begin(), ranges.end());

    if (work.loaded) {
        std::vector<std::int64_t> sorted(changedBlocks.begin(), changedBlocks.end());
        std::sort(sorted.begin(), sorted.end());
        // Takes the full set of changed blocks, including those past the new end that the ranges
        // leave out. A failure costs the signature but not the patch, which goes on without one.
        if (!UpdateSignature(source, *work.signature, work.header, sorted, size, newSize, input.statusQueue)) {
            if (IsStopRequested())
                return nullptr;
            LogWarning("Unable to update block signature of %s", name);
            work.signature.reset();
        }
    }

    if (!WriteText(stream, wxString::Format("%d\n", int(ranges.size()) + 1))) {
        LogError("Failed to write patch block header: %s", name);
        return nullptr;
    }
    std::int64_t previousOffset = -1;
    std::int64_t furthestEnd = 0;
    std::int64_t dataTotal = 0;
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        const std::int64_t offset = ranges[index] * blockSize;
        const std::int64_t length = std::min(offset + blockSize, newSize) - offset;
        // A range may start no later than the end of the old version or of the ranges before it,
        // so that no hole arises. With 4096-byte blocks and an old size of 10000, block 3 at 12288
        // passes only because block 2 has already moved furthestEnd to 12288.
        const std::int64_t reach = std::max(previous->filesize, furthestEnd);
        if (length < 0) {
            LogError("negative size %lld from patch index %d not allowed in %s", (long long)length, int(index), name);
            return nullptr;
        }
        if (offset < 0) {
            LogError("negative offset %lld from patch index %d not allowed in %s", (long long)offset, int(index),
                     name);
            return nullptr;
        }
        if (offset < previousOffset) {
            LogError("patch index %d at offset %lld is below the previous offset %lld in %s", int(index),
                     (long long)offset, (long long)previousOffset, name);
            return nullptr;
        }
        if (offset > reach) {
            LogError("offset %lld of patch index %d in %s lies beyond the end %lld (previous size %lld)",
                     (long long)offset, int(index), name, (long long)furthestEnd, (long long)previous->filesize);
            return nullptr;
        }
        if (!WriteText(stream, wxString::Format("%lld:%d:%lld\n", (long long)offset, 0, (long long)length))) {
            LogError("Failed to write patch headers: %s", name);
            return nullptr;
        }
        previousOffset = offset;
        furthestEnd = std::max(furthestEnd, offset + length);
        dataTotal += length;
    }
    if (furthestEnd > newSize) {
        LogError("invalid truncate offset %lld in %s", (long long)furthestEnd, name);
        return nullptr;
    }
    if (!WriteText(stream, wxString::Format("%lld:%d:%d\n", (long long)newSize, 2, 0))) {
        LogError("Failed to write patch block header: %s", name);
        return nullptr;
    }
    // Measured before any range data is written, for the size comparison at the end.
    const std::int64_t headerBytes = stream.GetLength();
    if (IsStopRequested())
        return nullptr;

    std::unique_ptr<wxBlowfishOutputStream> cipher;
    if (keyed)
        cipher = std::make_unique<wxBlowfishOutputStream>(stream, *input.keySchedule);
    wxOutputStream& data = cipher ? static_cast<wxOutputStream&>(*cipher) : stream;
    for (std::int64_t block : ranges) {
        const std::int64_t offset = block * blockSize;
        const std::int64_t length = std::min(offset + blockSize, newSize) - offset;
        // A range that reached the end of the file leaves the stream in its end state, which is
        // cleared before the next seek.
        source.Reset();
        if (source.SeekI(offset) != offset) {
            LogError("Unable to seek to block creating patch file %s.", name);
            return nullptr;
        }
        if (!CopyStream(source, data, length)) {
            if (!IsStopRequested())
                LogError("Unable to read from file %s.", name);
            return nullptr;
        }
        if (IsStopRequested())
            return nullptr;
    }
    if (!EndChain(name, cipher.get(), *shares))
        return nullptr;

    // Measured after EndChain, once the cipher and the share stream have been ended.
    const std::int64_t patchSize = stream.GetLength();
    if (input.statusQueue) {
        // Replaces an estimate in whole blocks by the real size. Three 4096-byte blocks are 12288
        // bytes, taken as 12296 and thus 16404 share bytes; a patch of 10030 bytes needs 13380, so
        // the total falls by 3024.
        const std::int64_t rangeBytes = std::int64_t(ranges.size()) * blockSize;
        PushSizeEvent(input.statusQueue, PipeMessageCode::SendTotalAdd,
                      SharesFor(patchSize) - SharesFor(rangeBytes - rangeBytes % 8 + 8));
        input.statusQueue->Push(std::make_unique<PipeMessage>(PipeMessageCode::ThrottleOff));
    }
    // The stream may hold up to 12 bytes more than the headers announce, but not fewer: 40 header
    // bytes and 10000 range bytes accept a patch of 10040 to 10052 bytes.
    if (headerBytes + dataTotal < patchSize - 12 || headerBytes + dataTotal > patchSize) {
        LogError("reported/actual patch size differ for %s (%lld/%lld)", name, (long long)(headerBytes + dataTotal),
                 (long long)patchSize);
        return nullptr;
    }
    // Decided before the move below empties work.signature; a header goes along only with a
    // signature.
    const SignatureHeader* header = work.signature ? &work.header : nullptr;
    return std::make_unique<EncodedFile>(input, std::move(shares), patch, std::move(work.signature), header, md5);
}

std::unique_ptr<PreparedFile> EncodePatch(const EncoderInput& input, std::int64_t blockSize,
                                          std::unordered_set<std::int64_t>& changedBlocks, const PatchInfo* previous)
{
    // The lambda uses the input it is handed, not the outer one, because BeginPatch needs a share
    // pool in it.
    return EncodeAndFinish(input, [&](const EncoderInput& withPool) {
        return BeginPatch(withPool, blockSize, changedBlocks, previous);
    });
}
