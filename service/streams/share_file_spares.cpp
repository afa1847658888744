#include "service/streams/share_file_spares.h"

#include "platform/files/files.h"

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
        CloseHandle(spare.handle);
}

ShareFileSpares::Spare ShareFileSpares::Take(bool inMemory)
{
    for (;;) {
        Spare spare;
        bool onDiskSpare = false;
        {
            std::lock_guard guard(mutex);
            onDiskSpare = !inMemory && !onDisk.empty();
            std::vector<Spare>& from = onDiskSpare ? onDisk : held;
            if (from.empty())
                return {};
            spare = from.back();
            from.pop_back();
            uncutBytes -= Beyond(spare);
        }
        if (!onDiskSpare || RewindPrivateFile(spare.handle, &spare.size))
            return spare;
        CloseHandle(spare.handle);
    }
}

void ShareFileSpares::Keep(const std::array<HANDLE, kShareStreamShares>& handles, std::int64_t shareBytes)
{
    // Cut outside the lock: the workers take spares meanwhile.
    std::array<Spare, kShareStreamShares> kept;
    std::array<bool, kShareStreamShares> inMemory{};
    std::size_t count = 0;
    for (HANDLE handle : handles) {
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        Spare& spare = kept[count];
        spare.handle = handle;
        spare.size = shareBytes;
        inMemory[count] = IsPrivateFileHeld(handle);
        // A held file is rewound without a call to the system; one on disk
        // when it is taken, on the taker's thread.
        if (inMemory[count] && !RewindPrivateFile(handle, &spare.size)) {
            CloseHandle(handle);
            continue;
        }
        ++count;
    }
    std::array<bool, kShareStreamShares> cut{};
    {
        std::lock_guard guard(mutex);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t beyond = Beyond(kept[i]);
            cut[i] = beyond > 0 && (inMemory[i] || uncutBytes + beyond > kMaxUncutBytes);
            if (!cut[i])
                uncutBytes += beyond;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (cut[i] && !CutSpare(kept[i].handle, inMemory[i], kept[i].size)) {
            CloseHandle(kept[i].handle);
            kept[i].handle = INVALID_HANDLE_VALUE;
        }
    }
    std::array<HANDLE, kShareStreamShares> unkept;
    std::size_t closing = 0;
    {
        std::lock_guard guard(mutex);
        for (std::size_t i = 0; i < count; ++i) {
            if (kept[i].handle == INVALID_HANDLE_VALUE)
                continue;
            std::vector<Spare>& kind = inMemory[i] ? held : onDisk;
            if (!closed && kind.size() < kMaxSpares) {
                kind.push_back(kept[i]);
                continue;
            }
            unkept[closing++] = kept[i].handle;
            uncutBytes -= Beyond(kept[i]);
        }
    }
    for (std::size_t i = 0; i < closing; ++i)
        CloseHandle(unkept[i]);
}

std::size_t ShareFileSpares::Count() const
{
    std::lock_guard guard(mutex);
    return held.size() + onDisk.size();
}
