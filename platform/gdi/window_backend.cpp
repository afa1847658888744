#include "platform/gdi/window_backend.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<const WindowBackend*> installedBackend{nullptr};

} // namespace

// Exported by host programs only: a module links this file with its
// symbols kept to itself, and so looks past its own copy to the program's.
extern "C" __attribute__((visibility("default"))) const WindowBackend* VantorWindowBackend()
{
    return installedBackend.load();
}

void InstallWindowBackend(const WindowBackend* backend)
{
    installedBackend.store(backend);
}

const WindowBackend* GetWindowBackend()
{
    if (const WindowBackend* own = installedBackend.load())
        return own;
    using Accessor = const WindowBackend* (*)();
    const auto hostAccessor = reinterpret_cast<Accessor>(dlsym(RTLD_DEFAULT, "VantorWindowBackend"));
    return hostAccessor && hostAccessor != &VantorWindowBackend ? hostAccessor() : nullptr;
}
