#include "service/streams/share_file_spares.h"

#include "platform/files/files.h"
#include "service/streams/share_file_closer.h"

#include <algorithm>

namespace {

// A file on disk keeps its first page rather than nothing: ext4 writes out
// a file that was emptied and then written again when it is closed, and the
// close waits for the disk (each spare beyond kMaxSpares, and every one at
// the pool's end, took a write of its own: a second for a batch of 64 KiB
// files). A held file is emptied, as what it keeps counts against the
// budget of held files. The file stays at offset 0.
bool CutSpare(HANDLE handle, bool held, std::int64_t& size)
{
    size = held ? 0 : ShareFileSpares::kMaxKeptBytes;
    return held ? SetEndOfFile(handle)
                : SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle) &&
                      SetFilePointerEx(handle, 0, nullptr, FILE_BEGIN);
}

// What a spare holds beyond its first page.
std::int64_t Beyond(const ShareFileSpares::Spare& spare)
{
    return std::max<std::int64_t>(0, spare.size - ShareFileSpares::kMaxKeptBytes);
}

} // namespace

ShareFileSpares::~ShareFileSpares()
{
    Close();
}

void ShareFileSpares::Close()
{
    std::vector<Spare> closing;
    {
        std::lock_guard guard(mutex);
        closed = true;
        closing.swap(held);
        closing.insert(closing.end(), onDisk.begin(), onDisk.end());
        onDisk.clear();
    }
    for (const Spare& spare : closing)
        ShareFileCloser::CloseLater(spare.handle);
}

ShareFileSpares::Spare ShareFileSpares::Take(bool inMemory)
{
    std::lock_guard guard(mutex);
    std::vector<Spare>& from = inMemory || onDisk.empty() ? held : onDisk;
    if (from.empty())
        return {};
    const Spare spare = from.back();
    from.pop_back();
    uncutBytes -= Beyond(spare);
    return spare;
}

void ShareFileSpares::Keep(const std::array<HANDLE, kShareStreamShares>& handles)
{
    // Rewound and cut outside the lock: the workers take spares meanwhile.
    std::array<Spare, kShareStreamShares> rewound;
    std::array<bool, kShareStreamShares> inMemory{};
    std::size_t kept = 0;
    for (HANDLE handle : handles) {
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        Spare& spare = rewound[kept];
        inMemory[kept] = IsPrivateFileHeld(handle);
        if (!RewindPrivateFile(handle, &spare.size)) {
            CloseHandle(handle);
            continue;
        }
        spare.handle = handle;
        ++kept;
    }
    std::array<bool, kShareStreamShares> cut{};
    {
        std::lock_guard guard(mutex);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::int64_t beyond = Beyond(rewound[i]);
            cut[i] = beyond > 0 && (inMemory[i] || uncutBytes + beyond > kMaxUncutBytes);
            if (!cut[i])
                uncutBytes += beyond;
        }
    }
    for (std::size_t i = 0; i < kept; ++i) {
        if (cut[i] && !CutSpare(rewound[i].handle, inMemory[i], rewound[i].size)) {
            CloseHandle(rewound[i].handle);
            rewound[i].handle = INVALID_HANDLE_VALUE;
        }
    }
    std::array<HANDLE, kShareStreamShares> unkept;
    std::size_t closing = 0;
    bool poolEnded = false;
    {
        std::lock_guard guard(mutex);
        poolEnded = closed;
        for (std::size_t i = 0; i < kept; ++i) {
            if (rewound[i].handle == INVALID_HANDLE_VALUE)
                continue;
            std::vector<Spare>& kind = inMemory[i] ? held : onDisk;
            if (!closed && kind.size() < kMaxSpares) {
                kind.push_back(rewound[i]);
                continue;
            }
            unkept[closing++] = rewound[i].handle;
            uncutBytes -= Beyond(rewound[i]);
        }
    }
    // While the pool makes share files, one waiting to be closed would be a
    // descriptor beyond what the queue of records counted.
    for (std::size_t i = 0; i < closing; ++i) {
        if (poolEnded)
            ShareFileCloser::CloseLater(unkept[i]);
        else
            CloseHandle(unkept[i]);
    }
}

std::size_t ShareFileSpares::Count() const
{
    std::lock_guard guard(mutex);
    return held.size() + onDisk.size();
}
