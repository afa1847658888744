// PreparedFile: one prepared version of one file, as the encoders build it
// and the sender uploads it: the open handles of its twelve share files,
// the manifest patch line and digests that describe them, and the block
// signature of the new content waiting to be stored once the servers took
// the version.
//
// The share files were made with delete-on-close and no sharing, so the
// handles, not the paths, carry the data, and the files vanish with the
// record, or go to the spares of the share pool that made them.
//
// Thread-safety: a record is used by one thread at a time.
#pragma once

#include "platform/base/win_types.h"
#include "service/signatures/signature_layout.h"
#include "service/streams/memory_stream.h"
#include "service/streams/share_file_spares.h"
#include "stores/manifest/patch_info.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <memory>

class PreparedFile {
public:
    static constexpr int kShareCount = 12;

    // Takes the twelve handles as they are and the signature (may be
    // null); the header is copied. With spares, every share was written in
    // full: the files may serve again.
    PreparedFile(std::int64_t backupTime, const wxString& fileName, const wxString& tempBase,
                 const std::array<HANDLE, kShareCount>& shareHandles, const wxString& contentHash,
                 std::array<wxString, kShareCount> shareDigests, const PatchInfo& patch,
                 std::uint32_t recordChecksum, std::unique_ptr<wxMemoryStream> signatureStream,
                 const SignatureHeader* signatureHeader, const wxString& plainMd5,
                 std::shared_ptr<ShareFileSpares> spares = nullptr);
    // Gives the share handles to the spares, or closes them (which deletes
    // their files); when tempBase is set, deletes the share files that had
    // no handle here and then the reservation file tempBase.
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    const wxString& GetFileName() const { return fileName; }
    const wxString& GetHash() const { return contentHash; }
    std::int64_t GetBackupTime() const { return backupTime; }
    const std::array<HANDLE, kShareCount>& GetShareHandles() const { return shareHandles; }
    std::uint32_t GetRecordChecksum() const { return recordChecksum; }
    const wxString& GetTempBase() const { return tempBase; }
    const wxString& GetPlainMd5() const { return plainMd5; }
    const std::array<wxString, kShareCount>& GetShareDigests() const { return shareDigests; }
    const PatchInfo& GetPatch() const { return patch; }
    // The servers' backup time, stamped into the version's patch line once
    // they took the batch. The record's own time stays the preparation
    // clock: the sender forgets the file's changes up to it.
    void SetBackupTime(std::uint32_t time) { patch.backuptime = time; }
    // A version the servers refused (a patch that did not apply): it
    // still counts in the batch's manifest hash but is not committed, so
    // that its file goes in full with the next run.
    void MarkRefused() { refused = true; }
    bool IsRefused() const { return refused; }
    // Null when the file has no signature.
    wxMemoryStream* GetSignatureStream() const { return signatureStream.get(); }
    const SignatureHeader* GetSignatureHeader() const { return signatureHeader.get(); }
    std::unique_ptr<wxMemoryStream> TakeSignatureStream() { return std::move(signatureStream); }

private:
    std::int64_t backupTime;
    std::array<HANDLE, kShareCount> shareHandles;
    std::shared_ptr<ShareFileSpares> spares;
    // htonl(~crc): the manifest's file-record checksum after this version.
    std::uint32_t recordChecksum;
    wxString fileName;
    wxString tempBase;
    wxString contentHash;
    wxString plainMd5;
    std::array<wxString, kShareCount> shareDigests;
    PatchInfo patch;
    std::unique_ptr<SignatureHeader> signatureHeader;
    std::unique_ptr<wxMemoryStream> signatureStream;
    bool refused = false;
};
