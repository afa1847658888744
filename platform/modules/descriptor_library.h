// Shared objects loaded from the descriptor their trust check looked at
// (trusted_module.h), through its name below /proc/self/fd, so that a file
// renamed into the checked path meanwhile is never what the loader maps.
//
// The loader takes an object loaded under the same name for the one asked
// for, and GetModuleHandleFromAddress (module_path.h) resolves that name to
// the module's file: a descriptor stays open for as long as its object may
// be loaded, so that no other file gets its number meanwhile. An object
// that outlives its release (one with unique symbols is never unloaded)
// keeps its descriptor for the life of the process, and a later load of
// the same file goes through that descriptor again: one per file at most.
//
// Thread-safety: every call is safe from any thread.
#pragma once

struct DescriptorLibrary {
    void* library = nullptr;
    int descriptor = -1;
};

// dlopen (RTLD_NOW | RTLD_LOCAL) of the file descriptor has open. Takes the
// descriptor whatever the outcome; false when the load failed.
bool LoadDescriptorLibrary(int descriptor, DescriptorLibrary& loaded);

// dlclose, and the descriptor closed unless the object stays loaded.
void ReleaseDescriptorLibrary(const DescriptorLibrary& loaded);
