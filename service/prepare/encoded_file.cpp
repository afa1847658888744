/*
 * Turns a file whose data are all handed over into its manifest record. Finish closes the share
 * stream, takes the hash, length and share digests from it, continues the record checksum, and
 * moves the handles and the signature into a PreparedFile. EncodeAndFinish runs the begin step and
 * Finish back to back.
 */
#include "service/prepare/encoded_file.h"

#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "stores/manifest/crc32c.h"
#include "stores/manifest/file_record_checksum.h"

EncodedFile::EncodedFile(const EncoderInput& input, std::unique_ptr<ShareFiles> shares, const PatchInfo& patch,
                         std::unique_ptr<wxMemoryStream> signature, const SignatureHeader* signatureHeader,
                         const wxString& plainMd5)
    : fileName(input.fileName), backupTime(input.backupTime), crcState(*input.crcState), shares(std::move(shares)),
      patch(patch), signature(std::move(signature)), plainMd5(plainMd5)
{
    // Copied, because the caller's header may be gone by the time Finish runs.
    if (signatureHeader)
        this->signatureHeader = *signatureHeader;
}

std::unique_ptr<PreparedFile> EncodedFile::Finish()
{
    wxRsOutputStream& stream = shares->GetStream();
    // The hash, length and digests read below are final only once the stream is closed.
    if (!stream.Close()) {
        LogError("Failed to write shares of %s", fileName);
        return nullptr;
    }
    patch.hash = stream.GetHash();
    patch.patchsize = stream.GetLength();
    // The -1 that the full-file encoder sets is kept; another value gives way to the length the
    // share stream really took.
    if (patch.compressedsize != -1)
        patch.compressedsize = patch.patchsize;

    char line[PatchInfo::kPatchLineBufferSize];
    const int length = patch.FormatPatchLine(line);
    // Must come after the patch values are set, as the line is made from them. The register is
    // carried on uninverted and inverted once, for the final checksum.
    UpdateCrc32c(crcState, length > 0 ? std::size_t(length) : 0, line);
    const auto checksum = static_cast<std::uint32_t>(StoredChecksumFromValue(~crcState));

    const wxString contentHash = stream.GetHash();
    auto shareDigests = stream.GetShareDigests();
    std::array<HANDLE, PreparedFile::kShareCount> handles;
    if (!shares->ReleaseHandles(handles))
        return nullptr;
    return std::make_unique<PreparedFile>(backupTime, fileName, wxString(), handles, contentHash,
                                          std::move(shareDigests), patch, checksum, std::move(signature),
                                          signatureHeader ? &*signatureHeader : nullptr, plainMd5,
                                          shares->GetSpares());
}

std::unique_ptr<PreparedFile>
EncodeAndFinish(const EncoderInput& input,
                const std::function<std::unique_ptr<EncodedFile>(const EncoderInput&)>& begin)
{
    EncoderInput withOptions = input;
    withOptions.keepPlainMd5 = GetSaveBackupTimeHashes();
    if (input.sharePool) {
        std::unique_ptr<EncodedFile> encoded = begin(withOptions);
        return encoded ? encoded->Finish() : nullptr;
    }
    // Declared before the encoded file and so destroyed after it: the pool must outlive a file
    // whose shares it may still be writing.
    SharePool pool(input.rsContext);
    withOptions.sharePool = &pool;
    std::unique_ptr<EncodedFile> encoded = begin(withOptions);
    return encoded ? encoded->Finish() : nullptr;
}
