/*
 * Settles where snapshots live and what they are called, and picks the provider for a volume. The
 * store folder, the name prefix and the full name build on one another, so the clean-up finds by
 * prefix what was created by id. Provider lookup goes through a list that a replacement can
 * override; a mutex guards that replacement.
 */
#include "vss/providers/snapshot_provider.h"

#include "runtime/folders/data_files.h"
#include "vss/providers/btrfs_snapshot_provider.h"
#include "vss/providers/lvm_snapshot_provider.h"

#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex providersMutex;
std::vector<std::shared_ptr<SnapshotProvider>> replacement; // guarded by providersMutex

} // namespace

std::string SnapshotStoreFolder(const std::string& rootFolder)
{
    // For "/" the root is dropped, giving "/System Volume Information" and not a path with two
    // slashes.
    return (rootFolder == "/" ? std::string() : rootFolder) + "/System Volume Information";
}

std::string SnapshotFolder(const std::string& rootFolder, const std::string& name)
{
    return SnapshotStoreFolder(rootFolder) + "/" + name;
}

std::string SnapshotNamePrefix()
{
    return GetProductPrefixText().utf8_string() + "-snapshot-";
}

std::string SnapshotName(const VSS_ID& snapshotId)
{
    return SnapshotNamePrefix() + wxString(UuidToString(snapshotId)).utf8_string();
}

bool EnsureSnapshotStoreFolder(const std::string& rootFolder)
{
    const std::string folder = SnapshotStoreFolder(rootFolder);
    // The result is ignored because the folder usually exists already; the check below judges
    // whatever now has that name.
    mkdir(folder.c_str(), 0700);
    // Whoever could change the folder could swap a snapshot for other files.
    struct stat info;
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR.
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           !(info.st_mode & (S_IWGRP | S_IWOTH));
}

std::vector<std::string> ListSnapshotNames(const std::string& rootFolder, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* folder = opendir(SnapshotStoreFolder(rootFolder).c_str());
    if (!folder)
        return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Matches only at the start of the name; a prefix that is not empty and has no leading dot
        // also leaves out "." and "..".
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    closedir(folder);
    return names;
}

std::vector<std::shared_ptr<SnapshotProvider>> GetSnapshotProviders()
{
    static const std::vector<std::shared_ptr<SnapshotProvider>> system{std::make_shared<BtrfsSnapshotProvider>(),
                                                                        std::make_shared<LvmSnapshotProvider>()};
    std::lock_guard lock(providersMutex);
    // Returns a copy made under the lock, so callers can run slow provider calls without holding
    // it, and a later replacement does not disturb their loop.
    return replacement.empty() ? system : replacement;
}

void SetSnapshotProviders(std::vector<std::shared_ptr<SnapshotProvider>> providers)
{
    std::lock_guard lock(providersMutex);
    replacement = std::move(providers);
}

std::shared_ptr<SnapshotProvider> FindSnapshotProvider(const std::string& rootFolder)
{
    for (const std::shared_ptr<SnapshotProvider>& provider : GetSnapshotProviders())
        if (provider->Supports(rootFolder))
            return provider;
    return nullptr;
}
