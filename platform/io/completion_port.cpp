/*
 * Puts the Windows completion port calls on top of CompletionPortCore. Each call turns its handle
 * into the object behind it, sets the last error when the type does not fit, and passes the work
 * to the core, which holds the queue and does the waiting. Posted packets, fired waits and the
 * operations of bound handles all come out through GetQueuedCompletionStatus.
 */
#include "platform/io/completion_port.h"

#include "platform/base/last_error.h"
#include "platform/io/completion_port_core.h"

#include <memory>

namespace {

class CompletionPortObject : public KernelObject {
public:
    explicit CompletionPortObject(std::shared_ptr<CompletionPortCore> core) : core(std::move(core)) {}
    // Shared with the handles bound to the port, so the core can outlive this object.
    const std::shared_ptr<CompletionPortCore> core;
};

CompletionPortCore* AsPort(HANDLE handle)
{
    // INVALID_HANDLE_VALUE is not null but points to no object, so it must be sorted out before
    // dynamic_cast reads the object's type.
    auto* port = (handle && handle != INVALID_HANDLE_VALUE) ? dynamic_cast<CompletionPortObject*>(handle) : nullptr;
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return port->core.get();
}

} // namespace

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, std::uintptr_t completionKey, DWORD concurrency)
{
    if (file == INVALID_HANDLE_VALUE) {
        if (existingPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto core = std::make_shared<CompletionPortCore>();
        if (!core->IsValid())
            return nullptr; // the core set the last error
        // The new object is returned as a raw pointer: the handle itself is what owns it from here
        // on.
        return new CompletionPortObject(std::move(core));
    }
    auto* port = (existingPort && existingPort != INVALID_HANDLE_VALUE)
                     ? dynamic_cast<CompletionPortObject*>(existingPort)
                     : nullptr;
    auto* bindable = file ? dynamic_cast<PortBoundObject*>(file) : nullptr;
    if (!port || !bindable) {
        // Only pipe handles complete through a port.
        SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!bindable->BindToPort(port->core, completionKey))
        return nullptr;
    return existingPort;
}

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, std::uintptr_t completionKey, OVERLAPPED* overlapped)
{
    CompletionPortCore* core = AsPort(port);
    if (!core)
        return FALSE;
    core->Post(CompletionPacket{completionKey, overlapped, bytes, ERROR_SUCCESS});
    return TRUE;
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, std::uintptr_t* completionKey, OVERLAPPED** overlapped,
                               DWORD milliseconds)
{
    *overlapped = nullptr;
    CompletionPortCore* core = AsPort(port);
    if (!core)
        return FALSE;
    CompletionPacket packet;
    // Here *overlapped is still null, which tells the caller that no packet was taken. The core
    // has set the last error, WAIT_TIMEOUT if the time ran out.
    if (!core->Dequeue(packet, milliseconds))
        return FALSE;
    *bytes = packet.bytes;
    *completionKey = packet.key;
    *overlapped = packet.overlapped;
    // The outputs are filled in before this check, so a failed operation still tells the caller
    // which operation it was.
    if (packet.error != ERROR_SUCCESS) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}

BOOL QueueWaitCompletion(HANDLE port, HANDLE object, DWORD bytes, std::uintptr_t completionKey,
                         OVERLAPPED* overlapped)
{
    CompletionPortCore* core = AsPort(port);
    if (!core)
        return FALSE;
    auto* waitable = (object && object != INVALID_HANDLE_VALUE) ? dynamic_cast<WaitableObject*>(object) : nullptr;
    if (!waitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // AddWait takes over this descriptor and closes it even when it fails, so it must not be
    // closed here.
    const int descriptor = waitable->DuplicateWaitDescriptor();
    if (descriptor < 0)
        return FALSE;
    return core->AddWait(descriptor, CompletionPacket{completionKey, overlapped, bytes, ERROR_SUCCESS}) ? TRUE
                                                                                                         : FALSE;
}

BOOL CancelWaitCompletions(HANDLE port)
{
    CompletionPortCore* core = AsPort(port);
    if (!core)
        return FALSE;
    core->CancelWaits();
    return TRUE;
}
