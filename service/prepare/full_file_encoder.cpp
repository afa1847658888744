/*
 * Encodes a whole file into shares through a chain of streams. File data are read through a
 * progress filter and, when a signature is made, a digest filter, then written through an optional
 * MD5 stream and an optional cipher into the share stream. A file with the encrypted attribute is
 * exported raw into the output side instead, without signature or plaintext MD5. BeginFullFile
 * returns once the data are handed over; EncodeFullFile also finishes the shares.
 */
#include "service/prepare/full_file_encoder.h"

#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "service/prepare/encoded_version.h"
#include "service/prepare/stream_copy.h"
#include "service/signatures/signatures.h"
#include "service/streams/streams.h"

namespace {

constexpr DWORD kFileAttributeEncrypted = 0x4000;

std::int64_t FileSize(const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    return (std::int64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}

} // namespace

std::unique_ptr<EncodedFile> BeginFullFile(const EncoderInput& input)
{
    const bool raw = input.attributes.dwFileAttributes & kFileAttributeEncrypted;
    const bool keyed = input.keySchedule != nullptr;
    const std::int64_t size = FileSize(input.attributes);

    // Source: the file through the progress filter, or the raw export.
    std::unique_ptr<wxWin32EFSStream> rawSource;
    // Declared in the order they are chained, so each filter is destroyed before the stream it
    // reads from.
    std::unique_ptr<wxWin32InputStream> fileSource;
    std::unique_ptr<wxPrepareFilterInputStream> progress;
    wxInputStream* source = nullptr;
    if (raw) {
        // The source stays null here: the raw export pushes its data into an output stream and is
        // not read by CopyStream.
        rawSource = std::make_unique<wxWin32EFSStream>(input.rawContext, false);
    } else {
        fileSource = std::make_unique<wxWin32InputStream>(input.file, false);
        progress = std::make_unique<wxPrepareFilterInputStream>(*fileSource, input.statusQueue);
        source = progress.get();
    }

    std::unique_ptr<wxMemoryStream> signature;
    SignatureHeader signatureHeader;
    std::unique_ptr<wxRDiffFilterInputStream> digests;
    std::uint32_t blockSize = 0;
    std::size_t digestOffset = 0;
    if (!raw && DeltaRule(input.fileName, size, blockSize) &&
        NewSignature(blockSize, signatureHeader, signature, digestOffset)) {
        // The signature is read only after Finish: the reader need not
        // wait for each block's hash.
        digests = std::make_unique<wxRDiffFilterInputStream>(*source, *signature, blockSize,
                                                             wxRDiffFilterInputStream::DigestTiming::ByFinish);
        source = digests.get();
    }

    PatchInfo patch = NewPatchInfo(input.attributes, StoredFileSize(size, keyed), -1);

    auto shares = std::make_unique<ShareFiles>();
    if (!shares->Create(input.fileName, *input.sharePool))
        return nullptr;
    // The output chain is built from its end: each new stream writes into the previous head. The
    // MD5 stream is added last, so it sees the data before the cipher does.
    wxOutputStream* head = &shares->GetStream();
    std::unique_ptr<wxBlowfishOutputStream> cipher;
    if (keyed) {
        cipher = std::make_unique<wxBlowfishOutputStream>(*head, *input.keySchedule);
        head = cipher.get();
    }
    std::unique_ptr<wxMD5OutputStream> plainDigest;
    if (!raw && input.keepPlainMd5) {
        plainDigest = std::make_unique<wxMD5OutputStream>(*head);
        head = plainDigest.get();
    }

    bool copied;
    if (raw) {
        wxPrepareFilterOutputStream rawProgress(*head, input.statusQueue);
        rawSource->Read(rawProgress, wxWin32EFSStream::kNoLimit);
        copied = rawSource->wxInputStream::GetLastError() == wxSTREAM_NO_ERROR &&
                 rawProgress.GetLastError() == wxSTREAM_NO_ERROR;
    } else {
        // The size the version records, never more: a file that grows
        // (or is no file) cannot make the read go on.
        std::int64_t read = 0;
        // Comparing read with size catches a file that has become shorter since its attributes
        // were taken. The digests are finished only after a complete copy.
        copied = CopyStream(*source, *head, size, &read) && read == size && (!digests || digests->Finish());
    }
    // Tested before the copy's result, so that a copy cut short by a stop request is not logged as
    // a read error.
    if (IsStopRequested())
        return nullptr;
    // A short read would send a truncated file as if it were whole.
    if (!copied) {
        LogError("Unable to read from file %s.", input.fileName);
        return nullptr;
    }
    if (!EndChain(input.fileName, cipher.get(), *shares))
        return nullptr;

    if (raw) {
        // The length of a raw export is known only now, so the size taken from the attributes is
        // replaced and the event carries the difference. With a key, size 1005 was recorded as
        // 1008; an export of 2000 bytes is stored as 2008, and the event's value is 1000.
        const std::int64_t expected = patch.filesize;
        patch.filesize = StoredFileSize(rawSource->GetLength(), keyed);
        PushSizeEvent(input.statusQueue, PipeMessageCode::PreparedSize, patch.filesize - expected);
    }
    const wxString md5 = plainDigest ? plainDigest->GetHexDigest() : wxString();
    // Tested before the signature is moved away in the next statement; without a signature no
    // header is passed on.
    const SignatureHeader* header = signature ? &signatureHeader : nullptr;
    return std::make_unique<EncodedFile>(input, std::move(shares), patch, std::move(signature), header, md5);
}

std::unique_ptr<PreparedFile> EncodeFullFile(const EncoderInput& input)
{
    return EncodeAndFinish(input, BeginFullFile);
}
