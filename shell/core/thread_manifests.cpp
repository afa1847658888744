/*
 * Gives each thread a manifest through a thread-local slot and keeps the same pointers by thread
 * id, since one thread cannot read another's slot value. AllocateThreadManifestSlot has to run
 * before GetThreadManifest returns anything but null. Both release functions hold mapLock, so
 * whichever comes first drops the shared reference and the other finds nothing left to release.
 */
#include "shell/core/thread_manifests.h"

#include "platform/threads/thread_slots.h"
#include "shell/core/shell_store_copy.h"
#include "runtime/threads/mutex.h"
#include "stores/manifest/manifest_files.h"

#include <atomic>
#include <map>

namespace {

std::atomic<DWORD> manifestSlot{TLS_OUT_OF_INDEXES};

Mutex mapLock;
// By thread id.
std::map<DWORD, SqliteManifest*> manifests GUARDED_BY(mapLock);

} // namespace

void AllocateThreadManifestSlot()
{
    MutexLock lock(mapLock);
    if (manifestSlot == TLS_OUT_OF_INDEXES)
        manifestSlot = TlsAlloc();
}

SqliteManifest* GetThreadManifest()
{
    const DWORD slot = manifestSlot;
    if (slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    if (auto* manifest = static_cast<SqliteManifest*>(TlsGetValue(slot))) {
        manifest->AddRef();
        return manifest;
    }
    // The watch first: a new manifest number after it is counted.
    const std::atomic<std::uint64_t>* stateChanges = WatchShellStateChanges();
    SqliteManifest* manifest = OpenManifest(wxString(), true).release();
    manifest->FollowStateChanges(stateChanges);
    // Two references now: the one from OpenManifest stays with the slot and the map, this one goes
    // to the caller.
    manifest->AddRef();
    TlsSetValue(slot, manifest);
    MutexLock lock(mapLock);
    manifests[GetCurrentThreadId()] = manifest;
    return manifest;
}

void ReleaseThreadManifest()
{
    MutexLock lock(mapLock);
    const DWORD slot = manifestSlot;
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    manifests.erase(GetCurrentThreadId());
    if (auto* manifest = static_cast<SqliteManifest*>(TlsGetValue(slot))) {
        TlsSetValue(slot, nullptr);
        manifest->Release();
    }
}

void ReleaseAllThreadManifests()
{
    MutexLock lock(mapLock);
    for (const auto& [thread, manifest] : manifests)
        manifest->Release();
    manifests.clear();
    // The marker is in place before the index is freed, so a later GetThreadManifest returns null.
    if (manifestSlot != TLS_OUT_OF_INDEXES)
        TlsFree(manifestSlot.exchange(TLS_OUT_OF_INDEXES));
}
