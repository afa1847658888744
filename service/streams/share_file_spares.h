// ShareFileSpares: share files that records let go, kept for the next files
// a share pool encodes. A new file costs the file system an inode (ext4
// looks past every recently freed one under a lock, which took most of the
// processors' time with many small files); a spare costs a seek. A spare
// still holds its old bytes: the next owner writes from offset 0 and cuts
// the file to what it wrote when that is less (the old size comes with the
// spare), which spares the file system freeing and allocating its pages
// again. A spare held in memory that held more than kMaxKeptBytes is cut,
// as is one on disk once the spares on disk hold kMaxUncutBytes beyond
// their first pages, so that the spares hold little memory, disk and page
// cache. Cutting every spare on disk took the thread that lets a batch go
// half its time (four calls per share); its next owner cuts it to what it
// writes anyway. Only files that CreatePrivateFile made without a name are
// kept (RewindPrivateFile), and only from records whose shares were all
// written: the owner of a share file that failed closes it.
//
// Spares held in memory and spares on disk are kept apart. A share that
// would be held takes only a held spare (or a new file, which is held): a
// spare on disk would cost it a write and a read through the file system,
// and an event to the change-tracking daemon for each, which is what the
// small files after a run of larger ones paid. A share for disk takes a
// spare on disk first, whose inode is what a spare saves.
//
// Descriptors: a spare is a share file that was let go, and a new share
// file is made only when no spare is left, so the share files in use and
// the spares together never exceed the most that were in use at once, which
// the prepared-file queue sizes its descriptor budget for; spares on disk
// wait unused only while shares are held, which take no descriptor. Beyond
// kMaxSpares of a kind a file let go is closed. The share pool closes the
// spares when it ends (Close); the records let go after that close their
// files. Both closes go to the share file closer (share_file_closer.h):
// the sender lets the run's last records go, and closing their files and
// the spares (thousands of files on disk after a run of larger files) held
// up the run's end.
//
// Thread-safety: any thread may call.
#pragma once

#include "platform/base/win_types.h"
#include "service/streams/share_batch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class ShareFileSpares {
public:
    // The share files of a batch of 500 records, which the sender lets go
    // at once.
    static constexpr std::size_t kMaxSpares = 6000;
    // One page: the shares of files up to 36 KiB.
    static constexpr std::int64_t kMaxKeptBytes = 4096;
    // Beyond the first pages of the spares on disk: the shares of a few
    // batches of files.
    static constexpr std::int64_t kMaxUncutBytes = 64 << 20;

    struct Spare {
        HANDLE handle = INVALID_HANDLE_VALUE; // opened for read and write, at offset 0
        std::int64_t size = 0;                // the old bytes it holds
    };

    ShareFileSpares() = default;
    // Closes the spares.
    ~ShareFileSpares();
    ShareFileSpares(const ShareFileSpares&) = delete;
    ShareFileSpares& operator=(const ShareFileSpares&) = delete;

    // A spare for a share held in memory (inMemory) or on disk; its handle
    // is INVALID_HANDLE_VALUE when none is kept for it.
    Spare Take(bool inMemory);
    // Takes a record's share handles but INVALID_HANDLE_VALUE: each is kept
    // when it can be rewound and there is room, else closed.
    void Keep(const std::array<HANDLE, kShareStreamShares>& handles);
    std::size_t Count() const;
    // Closes the spares; from now on nothing is kept.
    void Close();

private:
    mutable std::mutex mutex;
    // Guarded by mutex:
    bool closed = false;
    std::vector<Spare> held;
    std::vector<Spare> onDisk;
    // What the spares on disk hold beyond kMaxKeptBytes each.
    std::int64_t uncutBytes = 0;
};
