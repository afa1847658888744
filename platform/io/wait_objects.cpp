/*
 * Waits for one of several objects by polling a duplicate descriptor of each. Registry
 * notifications take part through one extra descriptor at the end of the poll list: when it alone
 * fires, the loop reads the registry's changes, which may set one of the awaited events, and polls
 * again with the time that is left.
 */
#include "platform/io/wait_objects.h"

#include "platform/base/last_error.h"
#include "platform/io/completion_port_core.h"
#include "platform/registry/key_watch_queue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// The descriptors of one wait, closed when it ends.
struct WaitDescriptors {
    // Runs on every return, so duplicates already made are closed too when a later handle turns
    // out to be invalid.
    ~WaitDescriptors()
    {
        for (const pollfd& entry : entries) {
            if (entry.fd >= 0)
                close(entry.fd);
        }
    }
    std::vector<pollfd> entries;
};

} // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (waitAll || count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    WaitDescriptors wait;
    for (DWORD index = 0; index < count; ++index) {
        auto* object = handles[index] && handles[index] != INVALID_HANDLE_VALUE
                           ? dynamic_cast<WaitableObject*>(handles[index])
                           : nullptr;
        const int descriptor = object ? object->DuplicateWaitDescriptor() : -1;
        if (descriptor < 0) {
            // When the object exists but gives no descriptor, its own last error is kept.
            if (!object)
                SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        wait.entries.push_back({descriptor, POLLIN, 0});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Events of armed registry notifications are read here when no one
        // else reads them; a notification's event is then among the ready.
        ReadPendingKeyChanges();
        // Drops the key watch entry of the previous round, so that entry i belongs to handles[i]
        // and the key watch comes last.
        wait.entries.resize(count);
        const int keyWatch = DuplicateKeyWatchDescriptor();
        // keyWatch may be -1; poll ignores entries with a negative descriptor.
        wait.entries.push_back({keyWatch, POLLIN, 0});
        int timeout = -1;
        if (milliseconds != INFINITE) {
            // Worked out anew each round, so interruptions and registry wake-ups do not extend the
            // wait: after 30 ms of a 100 ms wait, 70 remain.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = poll(wait.entries.data(), wait.entries.size(), timeout);
        if (keyWatch >= 0)
            close(keyWatch);
        // Already closed above; -1 keeps the destructor from closing the number a second time.
        wait.entries.back().fd = -1;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            FailWithErrno();
            return WAIT_FAILED;
        }
        for (DWORD index = 0; index < count; ++index) {
            if (wait.entries[index].revents & (POLLIN | POLLERR | POLLHUP))
                return WAIT_OBJECT_0 + index;
        }
        // A positive result that matched no handle came from the key watch, so the loop goes round
        // again.
        if (ready == 0)
            return WAIT_TIMEOUT;
    }
}
