// A mutex that clang's thread-safety analysis knows as a lock
// (thread_annotations.h), and its scoped holder. Mutex is a std::mutex
// underneath and a standard Lockable, so std::condition_variable_any can
// wait on a MutexLock. A predicate that reads guarded members while a
// condition variable waits is a lambda marked REQUIRES(the mutex).
//
// Thread-safety: a Mutex is used from any thread; a MutexLock belongs to
// the thread that made it.
#pragma once

#include "runtime/threads/thread_annotations.h"

#include <mutex>

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }
    // Tells the analysis that the caller holds the lock where it cannot see
    // it taken: a lock held across calls by another object. No check at
    // run time.
    void AssertHeld() const ASSERT_CAPABILITY(this) {}

private:
    std::mutex mutex;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex(mutex) { mutex.lock(); }
    // Takes over a lock the caller holds (after a successful try_lock).
    MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex) : mutex(mutex) {}
    ~MutexLock() RELEASE()
    {
        if (held)
            mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For condition_variable_any, which releases the lock while it waits.
    void lock() ACQUIRE()
    {
        mutex.lock();
        held = true;
    }
    void unlock() RELEASE()
    {
        held = false;
        mutex.unlock();
    }

private:
    Mutex& mutex;
    bool held = true;
};
