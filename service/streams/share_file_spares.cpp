#include "service/streams/share_file_spares.h"

#include "platform/files/files.h"

#include <algorithm>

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
    std::lock_guard guard(mutex);
    std::vector<Spare>& from = inMemory || onDisk.empty() ? held : onDisk;
    if (from.empty())
        return {};
    const Spare spare = from.back();
    from.pop_back();
    return spare;
}

void ShareFileSpares::Keep(const std::array<HANDLE, kShareStreamShares>& handles)
{
    std::array<Spare, kShareStreamShares> rewound;
    std::array<bool, kShareStreamShares> inMemory{};
    std::size_t kept = 0;
    for (HANDLE handle : handles) {
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        // Rewound outside the lock: the workers take spares meanwhile.
        Spare& spare = rewound[kept];
        if (!RewindPrivateFile(handle, &spare.size) || (spare.size > kMaxKeptBytes && !SetEndOfFile(handle))) {
            CloseHandle(handle);
            continue;
        }
        spare.handle = handle;
        if (spare.size > kMaxKeptBytes)
            spare.size = 0;
        inMemory[kept] = IsPrivateFileHeld(handle);
        ++kept;
    }
    std::array<HANDLE, kShareStreamShares> unkept;
    std::size_t closing = 0;
    {
        std::lock_guard guard(mutex);
        for (std::size_t i = 0; i < kept; ++i) {
            std::vector<Spare>& kind = inMemory[i] ? held : onDisk;
            if (!closed && kind.size() < kMaxSpares)
                kind.push_back(rewound[i]);
            else
                unkept[closing++] = rewound[i].handle;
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
