// The twelve share files of one file being encoded, and the share stream
// over them. The files live in the private temporary folder under a base
// name that an empty reservation file holds while the record lives; each
// share is opened for read and write, without sharing, delete-on-close, so
// the handles alone carry the data and closing the last one removes it.
//
// Thread-safety: used by the preparation thread only.
#pragma once

#include "platform/base/win_types.h"
#include "service/streams/share_stream.h"

#include <wx/string.h>

#include <array>
#include <memory>

class ShareFiles {
public:
    ShareFiles();
    // Closes the handles still held (the share files then vanish); the
    // reservation file stays for the temporary folder's cleaning.
    ~ShareFiles();
    ShareFiles(const ShareFiles&) = delete;
    ShareFiles& operator=(const ShareFiles&) = delete;

    // Reserves the base name, creates the twelve files and the share
    // stream on the pool. False after the error "Failed to create tmp
    // files: %s" or "Failed to create file encoder: %s" with fileName.
    bool Create(const wxString& fileName, SharePool& pool);

    const wxString& GetTempBase() const { return tempBase; }
    wxRsOutputStream& GetStream() { return *stream; }
    // Hands the handles over to the record. REQUIRES: the share stream is
    // closed.
    std::array<HANDLE, wxRsOutputStream::kShareCount> ReleaseHandles();

private:
    wxString tempBase;
    std::array<HANDLE, wxRsOutputStream::kShareCount> handles;
    std::unique_ptr<wxRsOutputStream> stream;
};
