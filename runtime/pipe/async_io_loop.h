// The asynchronous I/O loop: the one completion port of a process that uses
// the pipe, with a first-in first-out queue of deferred calls, one-shot
// timers and one-shot waits on kernel handles. The pipe thread creates it,
// creates its port and runs it on itself; every completion of pipe I/O,
// deferred call, timer and handle wait of the process then runs on that
// thread, one at a time.
//
// Handle waits are registered with the port itself, which posts a packet
// when a handle is signalled; a wait that fires leaves every other in
// place, and no waiter threads exist. A wait that cannot be registered for
// want of descriptors is logged once and tried again on a timer until it
// can, so that running out of descriptors for a while loses no wait.
//
// Thread-safety: CreatePort comes before Run, on the thread that will run
// the loop; Run and Call belong to that thread; every other member is safe
// from any thread. One lock guards the queue, the timers, the waits and the
// tick; it is never held while a callback runs.
#pragma once

#include "runtime/pipe/tick_count64.h"

#include "platform/base/win_types.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class AsyncIOObject;

// Completion keys that are not the address of an AsyncIOObject.
namespace AsyncIOKey {
inline constexpr std::uintptr_t Quit = std::uintptr_t(-1);
inline constexpr std::uintptr_t DeferredCalls = std::uintptr_t(-2);
inline constexpr std::uintptr_t TimerChanged = std::uintptr_t(-3);
// A handle wait fired; the packet's byte count is the wait's id.
inline constexpr std::uintptr_t HandleWait = std::uintptr_t(-4);
} // namespace AsyncIOKey

class AsyncIOLoop {
public:
    using Function = void (*)(void* context);

    // Every timer of the system has this one delay.
    static constexpr DWORD TimerDelay = 250;
    // Direct calls per callback before Call defers, bounding the stack.
    static constexpr int DirectCallLimit = 20;
    // The longest wait on the port, also when no timer is set.
    static constexpr DWORD LongestWait = 1u << 30;

    // Registers the process's loop. REQUIRES: no other loop exists.
    AsyncIOLoop();
    // Closes the port and drops what is still queued; clears the process's loop.
    ~AsyncIOLoop();
    AsyncIOLoop(const AsyncIOLoop&) = delete;
    AsyncIOLoop& operator=(const AsyncIOLoop&) = delete;

    // The process's loop, or null.
    static AsyncIOLoop* GetInstance();

    // Creates the completion port; logs "Failed to create completion port"
    // when it cannot. Work deferred before is announced to the port.
    bool CreatePort();
    // Binds a handle to the port with object as its completion key; logs
    // "Failed to register handle for completion port" when it cannot.
    bool AssociateHandle(HANDLE handle, AsyncIOObject* object);

    // Runs the loop on the calling thread until Quit; returns at once
    // without a port or after an earlier Quit.
    void Run();
    // Ends Run and drops every handle wait. Deferred calls and timers that
    // are pending when the loop ends are dropped without being called.
    void Quit();

    // Calls function at once, or defers it from the DirectCallLimit + 1st
    // direct call since the current callback began. REQUIRES: on the loop thread.
    void Call(void* context, Function function);
    void Defer(void* context, Function function);
    // A one-shot timer due TimerDelay ms from now. An owner (may be null)
    // can cancel the last timer it added.
    void AddTimer(const void* owner, void* context, Function function);
    void CancelTimers(const void* owner);
    // Defers function once handle is signalled. REQUIRES: handle stays
    // open until then (or until Quit).
    void WaitForHandle(HANDLE handle, void* context, Function function);

private:
    struct Callback {
        void* context = nullptr;
        Function function = nullptr;
    };
    struct Timer {
        const void* owner;
        Callback callback;
    };
    // Timers by 64-bit due tick; equal due ticks keep the order of adding.
    using TimerQueue = std::multimap<std::uint64_t, Timer>;

    struct PendingWait {
        HANDLE handle;
        Callback callback;
    };

    // The wait until the earliest timer. REQUIRES: lock held.
    DWORD TimeToNextTimer() const;
    // REQUIRES: lock held.
    void AddTimerLocked(const void* owner, Callback callback);
    // Registers a handle wait with the port. REQUIRES: lock held.
    bool RegisterWait(HANDLE handle, Callback callback);
    static void RetryWaits(void* context);
    void RunDeferredCalls();
    void RunDueTimers();
    void OnHandleWait(DWORD waitId);
    // REQUIRES: lock held.
    void PostKey(std::uintptr_t key);

    std::mutex lock;
    HANDLE port = nullptr;                                    // guarded by lock; set once
    bool quitRequested = false;                               // guarded by lock
    std::deque<Callback> deferredCalls;                       // guarded by lock
    TimerQueue timers;                                        // guarded by lock
    std::map<const void*, TimerQueue::iterator> ownerTimers;  // guarded by lock: each owner's last timer
    std::map<DWORD, Callback> handleWaits;                    // guarded by lock
    std::vector<PendingWait> waitsToRetry;                    // guarded by lock
    DWORD nextWaitId = 1;                                     // guarded by lock
    TickCount64 tick;                                         // guarded by lock
    int callCounter = 0;                                      // loop thread only
};
