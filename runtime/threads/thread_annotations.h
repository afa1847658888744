// Clang's thread-safety annotations: a member says which lock guards it,
// a function which lock its caller must hold. Other compilers see nothing.
// clang's -Wthread-safety checks them against lock types declared as
// capabilities: Mutex and MutexLock (mutex.h), which is why annotated
// members are guarded by a Mutex rather than a std::mutex (libstdc++'s
// locks carry no annotations). scripts/thread-safety runs the check.
//
// Thread-safety: none; declarations only.
#pragma once

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

// The member is read and written only with the lock held.
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
// What the pointer points to is read and written only with the lock held.
#define PT_GUARDED_BY(lock) THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller holds the lock.
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the lock: the function takes it.
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// For the lock types themselves (mutex.h).
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(lock) THREAD_ANNOTATION(assert_capability(lock))
