// The inside of the completion-port stand-in, shared with the handle types
// that complete I/O through a port (pipes, platform/pipes/) and with the
// objects a port can wait on (events). Nothing above platform/ includes it.
//
// A port is an epoll instance with a queue of completion packets. An eventfd
// wakes a waiting thread when packets are posted, once per batch: only the
// first packet posted since a waiter last took the wake writes to it. A
// handle bound to the port arms a one-shot readiness watch of its descriptor
// whenever an overlapped operation cannot finish at once; the thread waiting
// on the port then lets the handle make progress
// (PortWatcher::OnDescriptorReady), and the handle posts the packet once the
// operation is complete. A wait on an object is a
// one-shot watch of a descriptor that is readable while the object is
// signalled; when it fires, its packet is posted.
//
// Thread-safety: every member is safe from any thread. The port's lock is a
// leaf: nothing is called while it is held.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct CompletionPacket {
    std::uintptr_t key = 0;
    OVERLAPPED* overlapped = nullptr;
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
};

// A handle whose overlapped operations progress when its descriptor is ready.
class PortWatcher {
public:
    virtual ~PortWatcher() = default;
    // Called on the thread that waits on the port, with no port lock held,
    // after the descriptor armed last became ready or failed.
    virtual void OnDescriptorReady() = 0;
};

class CompletionPortCore;

// A handle that can be bound to a port (CreateIoCompletionPort).
class PortBoundObject : public KernelObject {
public:
    // Fails (with the last error set) when the handle cannot complete
    // through a port or is bound already.
    virtual bool BindToPort(const std::shared_ptr<CompletionPortCore>& port, std::uintptr_t key) = 0;
};

// A handle a port can wait on.
class WaitableObject : public KernelObject {
public:
    // A new descriptor, owned by the caller, that is readable while the
    // object is signalled; -1 with the last error set on failure.
    virtual int DuplicateWaitDescriptor() = 0;
};

class CompletionPortCore {
public:
    // Check IsValid: creating the epoll instance or the eventfd may fail.
    CompletionPortCore();
    ~CompletionPortCore();
    CompletionPortCore(const CompletionPortCore&) = delete;
    CompletionPortCore& operator=(const CompletionPortCore&) = delete;

    bool IsValid() const { return epollDescriptor >= 0 && wakeDescriptor >= 0; }

    void Post(const CompletionPacket& packet);
    // Takes the oldest packet, waiting at most milliseconds for one (INFINITE:
    // no limit). False with WAIT_TIMEOUT when none came, or with the error of
    // a failed wait.
    bool Dequeue(CompletionPacket& packet, DWORD milliseconds);

    // Readiness watches of bound handles. The id names the watcher in the
    // epoll records, so that a record of a watcher that is gone is ignored.
    std::uint64_t AddWatcher(std::weak_ptr<PortWatcher> watcher);
    void RemoveWatcher(std::uint64_t id);
    // Arms a one-shot watch of descriptor for the watcher: readable, writable
    // or both (a hang-up or error always counts).
    bool Arm(std::uint64_t id, int descriptor, bool readable, bool writable);
    // Drops the watch of a descriptor. REQUIRES: called before the descriptor
    // is closed, since epoll keeps a record while a duplicate stays open.
    void Disarm(int descriptor);

    // Posts packet once, when descriptor (owned by the port from now on)
    // becomes readable.
    bool AddWait(int descriptor, const CompletionPacket& packet);
    // Drops every wait that has not fired.
    void CancelWaits();

private:
    bool TakePacket(CompletionPacket& packet);
    // Handles one epoll record; returns the watcher to call, if any.
    std::shared_ptr<PortWatcher> OnRecord(std::uint64_t id);

    struct Wait {
        int descriptor;
        CompletionPacket packet;
    };

    int epollDescriptor = -1;
    int wakeDescriptor = -1;
    std::mutex mutex;
    std::deque<CompletionPacket> packets;           // guarded by mutex
    bool wakePending = false;                       // guarded by mutex: the eventfd holds a wake not yet read
    std::uint64_t nextId = 1;                       // guarded by mutex; 0 is the wake descriptor
    std::map<std::uint64_t, std::weak_ptr<PortWatcher>> watchers; // guarded by mutex
    std::map<std::uint64_t, Wait> waits;            // guarded by mutex
};
