// EncodedFile: one file whose data an encoder has handed to its share
// stream in full, while the share pool may still be coding and writing the
// shares. Finish waits for them and builds the PreparedFile, so the
// preparation thread reads and enciphers the next file meanwhile
// (EncodedFileLine keeps the records in order).
//
// Thread-safety: used by the preparation thread only.
#pragma once

#include "service/prepare/encoder_input.h"
#include "service/prepare/prepared_file.h"
#include "service/prepare/share_files.h"
#include "service/signatures/signature_layout.h"
#include "service/streams/memory_stream.h"
#include "stores/manifest/patch_info.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class EncodedFile {
public:
    // Takes the share files (their stream ended), the patch line's values
    // but hash and patchsize, the signature (may be null) with a copy of
    // its header, and the plaintext MD5 (may be empty).
    EncodedFile(const EncoderInput& input, std::unique_ptr<ShareFiles> shares, const PatchInfo& patch,
                std::unique_ptr<wxMemoryStream> signature, const SignatureHeader* signatureHeader,
                const wxString& plainMd5);
    // Drops the shares not written yet; the share files vanish.
    ~EncodedFile() = default;
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;

    const wxString& GetFileName() const { return fileName; }
    // Whether the shares are written: Finish would not wait.
    bool Written() { return shares->GetStream().Written(); }
    // Waits for the shares, fills the patch's hash and patchsize from the
    // share stream, continues the record checksum with the patch line and
    // builds the record. Null, after "Failed to write shares of %s", when
    // the share stream failed. Once only.
    std::unique_ptr<PreparedFile> Finish();

private:
    wxString fileName;
    std::int64_t backupTime;
    std::uint32_t crcState;
    std::unique_ptr<ShareFiles> shares;
    PatchInfo patch;
    std::unique_ptr<wxMemoryStream> signature;
    std::optional<SignatureHeader> signatureHeader;
    wxString plainMd5;
};

// The encoders' one-call form: begins with the input's pool (or, when it
// has none, with a pool of its own over input.rsContext for this file) and
// finishes, keeping the plaintext MD5 as the option says now. Null when
// beginning or finishing failed.
std::unique_ptr<PreparedFile>
EncodeAndFinish(const EncoderInput& input,
                const std::function<std::unique_ptr<EncodedFile>(const EncoderInput&)>& begin);
