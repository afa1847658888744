#include "shell/core/shell_store_copy.h"

#include "platform/base/close_handle.h"
#include "platform/io/event.h"
#include "platform/io/wait_objects.h"
#include "platform/registry/key_watch_queue.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/typed_settings.h"
#include "runtime/threads/mutex.h"

#include <thread>
#include <utility>

namespace {

std::atomic<ShellConfigurationStore*> currentCopy{nullptr};
// Threads between reading currentCopy and taking their reference.
std::atomic<int> readerCount{0};

// Guards the creation, replacement and dropping of the copy and the
// watcher's start and end.
Mutex storeLock;

std::thread watcherThread GUARDED_BY(storeLock);
HANDLE watcherStopEvent GUARDED_BY(storeLock) = nullptr;
// Changes of the state key the watcher saw, each a new number; 0 while it
// does not watch.
std::atomic<std::uint64_t> stateChanges{0};
std::atomic<std::uint64_t> stateChangeNumbers{0};

ShellConfigurationStore* TakeCurrentCopy()
{
    ++readerCount;
    ShellConfigurationStore* copy = currentCopy.load();
    if (copy)
        copy->AddRef();
    --readerCount;
    return copy;
}

// Releases the pointer's reference on a copy exchanged out of currentCopy,
// once no reader can still be about to take a reference on it.
void DropCopy(ShellConfigurationStore* old)
{
    if (!old)
        return;
    while (++readerCount > 1) {
        --readerCount;
        std::this_thread::yield();
    }
    old->Release();
    --readerCount;
}

ShellConfigurationStore* InstallNewCopy() REQUIRES(storeLock)
{
    auto* copy = new ShellConfigurationStore;
    copy->AddRef(); // the pointer's
    copy->AddRef(); // the caller's
    DropCopy(currentCopy.exchange(copy));
    return copy;
}

// The watcher's reload. Once the stop began, a new copy would outlive the
// active phase and a new watcher would start: it does neither.
void ReplaceCopyUnlessStopping(HANDLE stopEvent)
{
    MutexLock lock(storeLock);
    if (watcherStopEvent == stopEvent)
        InstallNewCopy()->Release();
}

wxDateTime ReadLocalConfigTime()
{
    // Past the section's cache, which the watcher's own notification never
    // refreshes.
    wxString text;
    if (!GetStateSection().GetMachineKey().QueryValue(wxS("localconfigmtime"), text))
        return wxInvalidDateTime;
    return ParseDateSetting(text);
}

bool SameTime(const wxDateTime& a, const wxDateTime& b)
{
    return a.IsValid() == b.IsValid() && (!a.IsValid() || a == b);
}

// Counts a change of the state key with a number never used before.
void CountStateChange()
{
    stateChanges.store(++stateChangeNumbers, std::memory_order_release);
}

void ShellConfigStoreWatcherThread(HANDLE stopEvent, HANDLE notification)
{
    wxRegKey& key = GetStateSection().GetMachineKey();
    wxDateTime lastSeen = ReadLocalConfigTime();
    for (;;) {
        const HANDLE handles[] = {notification, stopEvent};
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 + 1)
            break;
        if (result != WAIT_OBJECT_0) {
            LogError("Wait failed for shell config store: %d, %d", static_cast<int>(result),
                     static_cast<int>(GetLastError()));
            break;
        }
        // Armed again before the reads: a change while reloading is not lost.
        ResetEvent(notification);
        key.NotifyChange(REG_NOTIFY_CHANGE_LAST_SET, notification);
        CountStateChange();
        const wxDateTime now = ReadLocalConfigTime();
        if (!SameTime(now, lastSeen)) {
            lastSeen = now;
            ReplaceCopyUnlessStopping(stopEvent);
        }
    }
    // Unwatched from here: manifests read the number at every call again.
    stateChanges.store(0, std::memory_order_release);
    CancelKeyChangeNotifications(notification);
    CloseHandle(notification);
}

// Armed before the thread starts, so that a change after this call is
// counted.
void StartWatcherIfNone() REQUIRES(storeLock)
{
    if (watcherThread.joinable())
        return;
    HANDLE notification = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!notification || !GetStateSection().GetMachineKey().NotifyChange(REG_NOTIFY_CHANGE_LAST_SET, notification)) {
        LogSysError("Cannot watch the state settings for the shell config store");
        if (notification)
            CloseHandle(notification);
        return;
    }
    watcherStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!watcherStopEvent) {
        LogSysError("Cannot start the shell config store watcher");
        CancelKeyChangeNotifications(notification);
        CloseHandle(notification);
        return;
    }
    CountStateChange();
    watcherThread = std::thread(ShellConfigStoreWatcherThread, watcherStopEvent, notification);
}

} // namespace

void ShellConfigurationStore::Release()
{
    if (--references == 0)
        delete this;
}

ShellConfigurationStore* GetShellConfigurationStore()
{
    if (ShellConfigurationStore* copy = TakeCurrentCopy())
        return copy;
    MutexLock lock(storeLock);
    StartWatcherIfNone();
    if (ShellConfigurationStore* copy = TakeCurrentCopy())
        return copy;
    return InstallNewCopy();
}

ShellConfigurationStore* ReloadShellConfigurationStore(bool force)
{
    MutexLock lock(storeLock);
    StartWatcherIfNone();
    ShellConfigurationStore* copy = force ? nullptr : TakeCurrentCopy();
    return copy ? copy : InstallNewCopy();
}

const std::atomic<std::uint64_t>* WatchShellStateChanges()
{
    MutexLock lock(storeLock);
    StartWatcherIfNone();
    return &stateChanges;
}

void StopShellConfigurationStoreWatcher()
{
    std::thread watcher;
    HANDLE stopEvent = nullptr;
    {
        MutexLock lock(storeLock);
        if (watcherStopEvent)
            SetEvent(watcherStopEvent);
        DropCopy(currentCopy.exchange(nullptr));
        watcher = std::move(watcherThread);
        stopEvent = std::exchange(watcherStopEvent, nullptr);
    }
    // Not under the lock: the watcher may be reloading, which takes it.
    if (watcher.joinable())
        watcher.join();
    if (stopEvent)
        CloseHandle(stopEvent);
}
