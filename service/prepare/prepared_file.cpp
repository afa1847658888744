/*
 * Keeps one encoded version together until its destructor disposes of the files behind it. The
 * handles are plain values that the destructor gives up, and the class cannot be copied, so they
 * are not given up twice. Signature data goes first, then the handles, and last whatever tempBase
 * still names on disk.
 */
#include "service/prepare/prepared_file.h"

#include "platform/files/files.h"

PreparedFile::PreparedFile(std::int64_t backupTime, const wxString& fileName, const wxString& tempBase,
                           const std::array<HANDLE, kShareCount>& shareHandles, const wxString& contentHash,
                           std::array<wxString, kShareCount> shareDigests, const PatchInfo& patch,
                           std::uint32_t recordChecksum, std::unique_ptr<wxMemoryStream> signatureStream,
                           const SignatureHeader* signatureHeader, const wxString& plainMd5,
                           std::shared_ptr<ShareFileSpares> spares)
    : backupTime(backupTime), shareHandles(shareHandles), spares(std::move(spares)), recordChecksum(recordChecksum),
      fileName(fileName), tempBase(tempBase), contentHash(contentHash), plainMd5(plainMd5), shareDigests(std::move(shareDigests)), patch(patch),
      signatureHeader(signatureHeader ? std::make_unique<SignatureHeader>(*signatureHeader) : nullptr),
      signatureStream(std::move(signatureStream))
{
}

PreparedFile::~PreparedFile()
{
    signatureHeader.reset();
    signatureStream.reset();
    // Closing a share's handle deletes its file (delete-on-close); only a
    // share without a handle may have left a file of its name behind.
    std::array<bool, kShareCount> closed{};
    // Noted now because the handles are given up and overwritten before the names are dealt with.
    // With tempBase "t" and no handle in slot 3, only "t.3" is looked for and deleted.
    for (int i = 0; i < kShareCount; ++i)
        closed[i] = shareHandles[i] != INVALID_HANDLE_VALUE;
    if (spares) {
        spares->Keep(shareHandles);
    } else {
        for (HANDLE handle : shareHandles) {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    }
    shareHandles.fill(INVALID_HANDLE_VALUE);
    // Without a base name the loop below would build relative names such as ".0".
    if (tempBase.empty())
        return;
    for (int i = 0; i < kShareCount; ++i) {
        const wxString share = wxString::Format("%s.%d", tempBase, i);
        if (!closed[i] && GetFileAttributesW(share.wc_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteFileW(share.wc_str());
    }
    DeleteFileW(tempBase.wc_str());
}
