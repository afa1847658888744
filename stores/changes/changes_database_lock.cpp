#include "stores/changes/changes_database_lock.h"

#include <mutex>

namespace {

std::recursive_mutex& ChangesDatabaseMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

void LockChangesDatabase(bool take)
{
    if (take)
        ChangesDatabaseMutex().lock();
    else
        ChangesDatabaseMutex().unlock();
}
