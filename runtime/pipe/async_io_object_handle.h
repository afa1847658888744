// An I/O object over one pipe handle, with one read and one write operation
// that may be outstanding at the same time. Each operation has its own
// OVERLAPPED record; a busy mark, taken and released atomically, keeps a
// second read (or write) from starting while one is outstanding.
//
// Thread-safety: used on the loop thread only.
#pragma once

#include "runtime/pipe/async_io_object.h"

#include <atomic>

class AsyncIOObjectHandle : public AsyncIOObject {
public:
    // bytes transferred and the error (0 on success).
    using Callback = void (*)(void* context, DWORD bytes, DWORD error);

    AsyncIOObjectHandle() = default;
    // Closes the handle.
    ~AsyncIOObjectHandle() override;
    AsyncIOObjectHandle(const AsyncIOObjectHandle&) = delete;
    AsyncIOObjectHandle& operator=(const AsyncIOObjectHandle&) = delete;

    // INVALID_HANDLE_VALUE while there is none.
    HANDLE GetHandle() const { return handle; }

    // Starts reading exactly count bytes into buffer (or writing count bytes
    // from it). The callback comes through the loop once the operation ends;
    // it is called at once with ERROR_BUSY while the same kind of operation
    // is outstanding, and with the error of an operation that fails at once.
    // REQUIRES: buffer stays valid until the callback.
    void Read(void* buffer, DWORD count, void* context, Callback callback);
    void Write(const void* buffer, DWORD count, void* context, Callback callback);

    // Ends the outstanding read and write: their callbacks come through the
    // loop with ERROR_OPERATION_ABORTED.
    void Cancel();

    // Routes a completion to its operation by the OVERLAPPED record, marks
    // the operation idle and calls its callback.
    void OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error) override;

protected:
    // Taken before an operation starts and released before its callback.
    class BusyMark {
    public:
        bool Take() { return !busy.exchange(true); }
        void Release() { busy.store(false); }

    private:
        std::atomic<bool> busy{false};
    };

    // Binds the newly opened handle to the loop's port. REQUIRES: the
    // process's loop exists.
    void AssociateWithLoop();

    HANDLE handle = INVALID_HANDLE_VALUE;

private:
    struct Operation {
        OVERLAPPED overlapped{};
        BusyMark mark;
        void* context = nullptr;
        Callback callback = nullptr;
    };

    void Start(Operation& operation, bool writing, void* buffer, DWORD count, void* context, Callback callback);

    Operation readOperation;
    Operation writeOperation;
};
