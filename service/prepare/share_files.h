// The twelve share files of one file being encoded, and the share stream
// over them. Each is a private file (CreatePrivateFile: held in memory while
// small, else an unnamed file in the private temporary folder), opened for
// read and write, without sharing, delete-on-close, so the handles alone
// carry the data and closing the last one removes it. The record's base
// name, from the folder's name counter, names a share only where the file
// system has no unnamed files; no file holds it, as a held share never
// needs it and a file made there would cost each record a creation and a
// deletion in the shared folder.
//
// Each share file is taken by the pool worker that writes the share's first
// bytes (or, for a share that gets none, when the handles are taken), so the
// preparation thread does not wait for file creations: a spare of the pool
// (share_file_spares.h) when there is one of the kind the share's first
// bytes call for (held or on disk), cut to the share's length when
// the handles are taken, else a new file, for which the base name is taken
// first.
//
// Thread-safety: used by the preparation thread; handle i is set by the
// worker of share lane i while the stream's batches are out, and the first
// of them takes the base name.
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
    // (the share files then vanish).
    ~ShareFiles();
    ShareFiles(const ShareFiles&) = delete;
    ShareFiles& operator=(const ShareFiles&) = delete;

    // Makes the share stream on the pool. False after the error "Failed to
    // create tmp files: %s" or "Failed to create file encoder: %s" with
    // fileName; a share file that cannot be made later gives the first error
    // and fails the stream.
    bool Create(const wxString& fileName, SharePool& pool);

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
    // Takes a spare for share i unless it has a file, one held in memory or
    // on disk as a private file of the share's first bytes would be; without
    // one, takes the base name once, then makes the file. False after the
    // error.
    bool MakeShareFile(int share, std::int64_t firstBytes);

    wxString fileName;
    wxString baseName;
    std::once_flag naming;
    std::array<HANDLE, wxRsOutputStream::kShareCount> handles;
    // Per share: the bytes a spare held (0 for a new file) and the bytes
    // written, set by the share's worker.
    std::array<std::int64_t, wxRsOutputStream::kShareCount> oldSizes{};
    std::array<std::int64_t, wxRsOutputStream::kShareCount> written{};
    std::shared_ptr<ShareFileSpares> spares;
    std::unique_ptr<wxRsOutputStream> stream;
};
