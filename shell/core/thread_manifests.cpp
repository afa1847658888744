#include "shell/core/thread_manifests.h"

#include "platform/threads/thread_slots.h"
#include "shell/core/shell_store_copy.h"
#include "stores/manifest/manifest_files.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<DWORD> manifestSlot{TLS_OUT_OF_INDEXES};

std::mutex& MapLock()
{
    static std::mutex lock;
    return lock;
}

// By thread id. REQUIRES: MapLock() held.
std::map<DWORD, SqliteManifest*>& Manifests()
{
    static std::map<DWORD, SqliteManifest*> manifests;
    return manifests;
}

} // namespace

void AllocateThreadManifestSlot()
{
    std::lock_guard guard(MapLock());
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
    manifest->AddRef();
    TlsSetValue(slot, manifest);
    std::lock_guard guard(MapLock());
    Manifests()[GetCurrentThreadId()] = manifest;
    return manifest;
}

void ReleaseThreadManifest()
{
    std::lock_guard guard(MapLock());
    const DWORD slot = manifestSlot;
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    Manifests().erase(GetCurrentThreadId());
    if (auto* manifest = static_cast<SqliteManifest*>(TlsGetValue(slot))) {
        TlsSetValue(slot, nullptr);
        manifest->Release();
    }
}

void ReleaseAllThreadManifests()
{
    std::lock_guard guard(MapLock());
    for (const auto& [thread, manifest] : Manifests())
        manifest->Release();
    Manifests().clear();
    if (manifestSlot != TLS_OUT_OF_INDEXES)
        TlsFree(manifestSlot.exchange(TLS_OUT_OF_INDEXES));
}
