/*
 * Passes each take or release to one function-local mutex.
 */
#include "stores/changes/changes_database_lock.h"

void LockChangesDatabase(bool take)
{
    static StoreMutex mutex;
    mutex.Lock(take);
}
