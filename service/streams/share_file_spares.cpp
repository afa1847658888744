#include "service/streams/share_file_spares.h"

#include "platform/files/files.h"

#include <algorithm>

ShareFileSpares::~ShareFileSpares()
{
    for (const Spare& spare : spares)
        CloseHandle(spare.handle);
}

ShareFileSpares::Spare ShareFileSpares::Take()
{
    std::lock_guard guard(mutex);
    if (spares.empty())
        return {};
    const Spare spare = spares.back();
    spares.pop_back();
    return spare;
}

void ShareFileSpares::Keep(const std::array<HANDLE, kShareStreamShares>& handles)
{
    std::array<Spare, kShareStreamShares> rewound;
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
        ++kept;
    }
    std::size_t room = 0;
    {
        std::lock_guard guard(mutex);
        room = std::min(kept, kMaxSpares - spares.size());
        spares.insert(spares.end(), rewound.begin(), rewound.begin() + room);
    }
    for (std::size_t i = room; i < kept; ++i)
        CloseHandle(rewound[i].handle);
}

std::size_t ShareFileSpares::Count() const
{
    std::lock_guard guard(mutex);
    return spares.size();
}
