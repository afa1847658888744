#include "service/streams/share_file_spares.h"

#include "platform/files/files.h"

#include <algorithm>

ShareFileSpares::~ShareFileSpares()
{
    for (HANDLE spare : spares)
        CloseHandle(spare);
}

HANDLE ShareFileSpares::Take()
{
    std::lock_guard guard(mutex);
    if (spares.empty())
        return INVALID_HANDLE_VALUE;
    HANDLE spare = spares.back();
    spares.pop_back();
    return spare;
}

void ShareFileSpares::Keep(const std::array<HANDLE, kShareStreamShares>& handles)
{
    std::array<HANDLE, kShareStreamShares> emptied;
    std::size_t kept = 0;
    for (HANDLE handle : handles) {
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        // Emptied outside the lock: the workers take spares meanwhile.
        if (ResetPrivateFile(handle))
            emptied[kept++] = handle;
        else
            CloseHandle(handle);
    }
    std::size_t room = 0;
    {
        std::lock_guard guard(mutex);
        room = std::min(kept, kMaxSpares - spares.size());
        spares.insert(spares.end(), emptied.begin(), emptied.begin() + room);
    }
    for (std::size_t i = room; i < kept; ++i)
        CloseHandle(emptied[i]);
}

std::size_t ShareFileSpares::Count() const
{
    std::lock_guard guard(mutex);
    return spares.size();
}
