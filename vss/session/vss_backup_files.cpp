/*
 * Turns the files and database files that writers declare for their components into lists of files
 * found in the snapshots. Both entry points hand a component's three descriptor lists to
 * ListFileSpecFiles, which maps each writer directory to the snapshot of its volume and has the
 * files there enumerated. The snapshots map must therefore already hold the device names. One
 * entry point sorts the chosen components' files by backup set, the other serves a single
 * component.
 */
#include "vss/session/vss_backup.h"

#include "platform/volumes/volumes.h"
#include "runtime/log/log.h"
#include "runtime/system/optional_functions.h"
#include "runtime/system/volume_paths.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/session/component_files.h"

#include <vector>

namespace {

// The shortest path name of a volume given by its GUID path; the GUID path
// itself when the system cannot say.
wxString ShortestPathName(const wxString& guidRoot)
{
    OptionalApis& apis = LoadOptionalApis();
    if (!apis.GetVolumePathNamesForVolumeNameW)
        return guidRoot;
    std::vector<wchar_t> names(MAX_PATH);
    DWORD needed = 0;
    BOOL ok = apis.GetVolumePathNamesForVolumeNameW(guidRoot.wc_str(), names.data(), DWORD(names.size()), &needed);
    // The first buffer holds MAX_PATH characters; when that is too small, the call reports the
    // length it needs and is repeated once with it.
    if (!ok && GetLastError() == ERROR_MORE_DATA) {
        names.resize(needed);
        ok = apis.GetVolumePathNamesForVolumeNameW(guidRoot.wc_str(), names.data(), DWORD(names.size()), &needed);
    }
    if (!ok)
        return guidRoot;
    wxString shortest;
    for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1)
        if (shortest.empty() || wcslen(name) < shortest.length())
            shortest = name;
    return shortest.empty() ? guidRoot : shortest;
}

} // namespace

bool VssBackup::GetComponentFiles(ConfigurationStore& configuration, VssComponentFileMap& files)
{
    VssFolderIndex index;
    BuildVssFolderIndex(configuration, index);
    for (const VssWriterInfo& writer : writers) {
        for (const VssComponentInfo& component : writer.components) {
            if (!component.chosen)
                continue;
            const std::optional<size_t> set = FindVssFolderSet(writer, component.componentName, index);
            if (!set)
                continue;
            // Components of the same set append to one list, and the set gets an entry even when
            // no file is found.
            VssComponentFileList& list = files[*set];
            for (const auto* specs : {&component.files, &component.databaseFiles, &component.databaseLogFiles})
                ListFileSpecFiles(*specs, writer.excludes, list);
        }
    }
    return true;
}

void VssBackup::CollectComponentFiles(const VssComponentInfo& component, VssComponentFileList& files,
                                      const std::vector<VssFileSpec>& excludes)
{
    // Unlike GetComponentFiles, which appends, this drops what the list held before.
    files.clear();
    for (const auto* specs : {&component.files, &component.databaseFiles, &component.databaseLogFiles})
        ListFileSpecFiles(*specs, excludes, files);
}

void VssBackup::ListFileSpecFiles(const std::vector<VssFileSpec>& fileSpecs, const std::vector<VssFileSpec>& excludes,
                                  VssComponentFileList& files)
{
    for (const VssFileSpec& fileSpec : fileSpecs) {
        const wxString writerDirectory = fileSpec.alternateLocation.empty() ? fileSpec.path : fileSpec.alternateLocation;
        const wxString expanded = ExpandForUser(writerDirectory);
        wxString root;
        wxString rest;
        if (!SplitVolumePath(expanded, root, rest)) {
            LogError("VSS: Failed to get volume name for %s - skipping", expanded);
            continue;
        }
        const auto found = snapshots.find(VolumeKey(root));
        if (found == snapshots.end()) {
            LogError("VSS: %s is not in the snapshot set - skipping", expanded);
            continue;
        }
        const wxString device = found->second.properties.snapshotDeviceObject;
        const wxString snapshotDirectory = ResolveCasedPath(device, rest);
        wxString liveRoot = root.StartsWith(wxS("\\\\?\\")) ? ShortestPathName(root) : root;
        if (liveRoot.length() >= 2 && liveRoot[1] == wxS(':') && liveRoot[0] >= wxS('a') && liveRoot[0] <= wxS('z'))
            liveRoot[0] = wxToupper(liveRoot[0]);
        // The tail comes from the resolved snapshot path and not from rest, so both directories
        // spell it alike. The resolved path has to begin with the device name, because exactly
        // that length is cut off.
        const wxString liveDirectory = JoinPath(liveRoot, snapshotDirectory.Mid(device.length()));
        EnumerateSnapshotFiles(writerDirectory, liveDirectory, snapshotDirectory, fileSpec, fileSpec.recursive,
                               excludes, &files, nullptr);
    }
}
