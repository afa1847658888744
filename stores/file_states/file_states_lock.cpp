#include "stores/file_states/file_states_lock.h"

#include <mutex>

namespace {

std::recursive_mutex& FileStatesMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

void LockFileStates(bool take)
{
    if (take)
        FileStatesMutex().lock();
    else
        FileStatesMutex().unlock();
}
