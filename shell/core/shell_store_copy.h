// The extension's read-only copy of the configuration store, shared by
// every thread of the process, and its watcher: a thread that replaces the
// copy when the state value "localconfigmtime" changes (the configuration
// utility and the service stamp it after each save), and counts every change
// of the state key, so that the manifests look for a new "manifestnumber"
// only after one.
//
// Readers never take a lock once a copy exists: a reader count and the
// copy's atomic reference count let a replaced copy live on until its last
// reader releases it. Creation, replacement and the watcher's start and end
// are serialised by one lock.
//
// Thread-safety: safe from any thread.
#pragma once

#include "stores/config/configuration_store.h"

#include <atomic>
#include <cstdint>

// A loaded ConfigurationStore with a reference count; a copy that could
// not load conf.dat is still valid and empty.
class ShellConfigurationStore {
public:
    ShellConfigurationStore() = default;
    ShellConfigurationStore(const ShellConfigurationStore&) = delete;
    ShellConfigurationStore& operator=(const ShellConfigurationStore&) = delete;

    void AddRef() { ++references; }
    // Destroys the copy at 0.
    void Release();
    ConfigurationStore& Store() { return store; }

private:
    ~ShellConfigurationStore() = default;

    ConfigurationStore store;
    std::atomic<long> references{0};
};

// The current copy with one reference for the caller; made on first use,
// which also starts the watcher.
ShellConfigurationStore* GetShellConfigurationStore();
// A new copy when forced or when none is held, else the current one, with
// one reference for the caller. Starts the watcher when none runs.
ShellConfigurationStore* ReloadShellConfigurationStore(bool force);
// The watcher's count of changes to the machine's "state" key, for the
// manifests' reopen rule (SqliteManifest::FollowStateChanges); starts the
// watcher when none runs. The count is 0 while none runs.
const std::atomic<std::uint64_t>* WatchShellStateChanges();
// Ends the watcher and drops the current copy (the end of an active phase).
void StopShellConfigurationStoreWatcher();
