// Clang's thread-safety annotations: a member says which lock guards it,
// a function which lock its caller must hold. Other compilers see nothing.
// clang's -Wthread-safety checks them only against lock types it knows as
// capabilities, which the standard mutexes are under libc++ with
// _LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS; with libstdc++, which this
// build uses, they state the contract in the code where a comment did.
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
