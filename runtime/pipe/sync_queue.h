// A locked first-in first-out queue through which any thread hands entries
// to the pipe thread, with a manual-reset event that is set while the queue
// holds entries; the pipe thread waits on the event through its loop.
//
// An entry pushed belongs to the queue until it is popped; entries left at
// destruction are deleted with it.
// Thread-safety: every member is safe from any thread. The lock is held
// only for the push or pop itself.
#pragma once

#include "platform/files/files.h"
#include "platform/io/event.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

template <typename Entry>
class SyncQueue {
public:
    SyncQueue() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~SyncQueue()
    {
        if (event)
            CloseHandle(event);
    }
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    void Push(std::unique_ptr<Entry> entry)
    {
        std::lock_guard guard(lock);
        entries.push_back(std::move(entry));
        SetEvent(event);
    }

    // Every entry of more, in order, with one wake of the pipe thread; more
    // is left empty.
    void PushAll(std::vector<std::unique_ptr<Entry>>& more)
    {
        if (more.empty())
            return;
        std::lock_guard guard(lock);
        for (std::unique_ptr<Entry>& entry : more)
            entries.push_back(std::move(entry));
        more.clear();
        SetEvent(event);
    }

    // The oldest entry, or null when the queue is empty.
    std::unique_ptr<Entry> Pop()
    {
        std::lock_guard guard(lock);
        return PopLocked();
    }

    bool IsEmpty()
    {
        std::lock_guard guard(lock);
        return entries.empty();
    }

    // Set while the queue holds entries; null if it could not be created.
    HANDLE GetEvent() const { return event; }

protected:
    // REQUIRES: lock held.
    std::unique_ptr<Entry> PopLocked()
    {
        if (entries.empty())
            return nullptr;
        std::unique_ptr<Entry> entry = std::move(entries.front());
        entries.pop_front();
        if (entries.empty())
            ResetEvent(event);
        return entry;
    }

    std::mutex lock;

private:
    std::deque<std::unique_ptr<Entry>> entries; // guarded by lock
    const HANDLE event;
};
