/*
 * Holds the single mutex that every FileStatesLock takes and releases.
 */
#include "stores/file_states/file_states_lock.h"

void LockFileStates(bool take)
{
    static StoreMutex mutex;
    mutex.Lock(take);
}
