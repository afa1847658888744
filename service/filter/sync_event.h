// An event as the filter handler and the backup run use them to hand a
// log pass and a file-state recovery between their threads: signalled or
// not, reset by hand (manual reset) or by the one wait it releases (auto
// reset).
//
// Thread-safety: every member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class SyncEvent {
public:
    SyncEvent(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within the time; an auto-reset
    // event is reset by the wait it releases.
    bool Wait(std::chrono::milliseconds timeout);

private:
    const bool manualReset;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool signalled; // guarded by mutex
};
