// The twelve share files of one file being encoded, and the share stream
// over them. The files live in the private temporary folder under a base
// name that an empty reservation file holds while the record lives; each
// share is opened for read and write, without sharing, delete-on-close, so
// the handles alone carry the data and closing the last one removes it.
//
// Each share file is taken by the pool worker that writes the share's first
// bytes (or, for a share that gets none, when the handles are taken), so the
// preparation thread does not wait for file creations: a spare of the pool
// (share_file_spares.h) when there is one, cut to the share's length when
// the handles are taken, else a new file, for which the base name is taken
// and its reservation made first.
//
// Thread-safety: used by the preparation thread; handle i is set by the
// worker of share lane i while the stream's batches are out, and the first
// of them makes the reservation.
#pragma once

#include "platform/base/win_types.h"
#include "service/streams/share_stream.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

class ShareFiles {
public:
    ShareFiles();
    // Drops the share stream's unwritten work and closes the handles held
    // (the share files then vanish); the reservation file stays for the
    // temporary folder's cleaning.
    ~ShareFiles();
    ShareFiles(const ShareFiles&) = delete;
    ShareFiles& operator=(const ShareFiles&) = delete;

    // Takes the base name and makes the share stream on the pool. False
    // after the error "Failed to create tmp files: %s" or "Failed to create
    // file encoder: %s" with fileName; a reservation or share file that
    // cannot be made later gives the first error and fails the stream.
    bool Create(const wxString& fileName, SharePool& pool);

    // Empty unless a share file had to be made. REQUIRES: the share stream
    // is closed.
    const wxString& GetTempBase() const { return tempBase; }
    // Where the record's share files go when it lets them go.
    const std::shared_ptr<ShareFileSpares>& GetSpares() const { return spares; }
    wxRsOutputStream& GetStream() { return *stream; }
    // Hands the handles over to the record, making the share files that got
    // no bytes and cutting the spares that held more. False, after "Failed
    // to create tmp files: %s", when one cannot be made or cut; the handles
    // stay here then. REQUIRES: the share stream is closed.
    bool ReleaseHandles(std::array<HANDLE, wxRsOutputStream::kShareCount>& released);

private:
    class ShareFileOutput;
    // Takes a spare for share i unless it has a file; without one, makes
    // the reservation once, then the file. False after the error.
    bool MakeShareFile(int share);

    wxString fileName;
    wxString tempBase;
    std::once_flag reservation;
    bool reserved = false;
    std::array<HANDLE, wxRsOutputStream::kShareCount> handles;
    // Per share: the bytes a spare held (0 for a new file) and the bytes
    // written, set by the share's worker.
    std::array<std::int64_t, wxRsOutputStream::kShareCount> oldSizes{};
    std::array<std::int64_t, wxRsOutputStream::kShareCount> written{};
    std::shared_ptr<ShareFileSpares> spares;
    std::unique_ptr<wxRsOutputStream> stream;
};
