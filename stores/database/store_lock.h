// The process-wide lock around a store whose operations must not interleave
// across the service's threads, though each thread opens the store on its
// own (the file states, the change journal). Such a store keeps one
// StoreMutex behind its take-or-release function, created on first use and
// destroyed at process exit, and names its holder StoreLock<that function>.
//
// Thread-safety: a StoreMutex is shared by every thread. Taking it waits
// without a time limit; the thread holding it may take it again (each take
// needs its release, on the same thread). A StoreLock belongs to the thread
// that made it.
#pragma once

#include <mutex>

class StoreMutex {
public:
    // Takes (true) or releases (false) the lock.
    void Lock(bool take)
    {
        if (take)
            mutex.lock();
        else
            mutex.unlock();
    }

private:
    std::recursive_mutex mutex;
};

// Holds a store's lock for its lifetime; `Lock` takes (true) or releases
// (false) it.
template <void (*Lock)(bool)>
class StoreLock {
public:
    StoreLock() { Lock(true); }
    ~StoreLock() { Lock(false); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
};
