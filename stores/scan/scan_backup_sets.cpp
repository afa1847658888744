#include "stores/scan/scan_walks.h"

#include "runtime/settings/state_keys.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/folder_listing.h"
#include "stores/scan/level_walk.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/selection_state.h"

#include <wx/arrstr.h>

#include <atomic>
#include <vector>

namespace {

using SetList = std::vector<const BackupSet*>;

// Some set, exclusion sets included, marks the folder with everything or
// with exceptions below it: its entries are candidates.
bool IsListedBySomeSet(const SetList& sets, const wxString& folder)
{
    for (const BackupSet* set : sets) {
        const int state = set->folders.GetPathState(folder);
        if (state == SelectionState::MarkedWithExceptions || state == SelectionState::FullyMarked)
            return true;
    }
    return false;
}

bool IsIncludedBySome(const SetList& sets, const wxString& file, StatMachine& attributes)
{
    for (const BackupSet* set : sets) {
        if (!set->excluded && set->IncludesFile(file, attributes))
            return true;
    }
    return false;
}

// The files some normal set of the list includes, in the walk's order:
// matched as they are found, since a list of every file found besides
// held each path once more as a wide string, about 180 bytes a file.
// False when the walk was asked to stop. filesFound, when given, counts
// the files as they are found.
bool CollectFiles(const SetList& sets, const wxArrayString& seeds, StatMachine& attributes, wxArrayString& files,
                  std::atomic<std::int64_t>* filesFound)
{
    std::vector<WalkEntry> entries;
    for (const wxString& seed : seeds)
        entries.push_back(WalkEntry{seed});
    PathSet visited;
    const auto keep = [&visited](const WalkEntry& entry) {
        if (visited.contains(entry.path) || IsFullyAlwaysExcludedPath(entry.path))
            return false;
        visited.insert(entry.path);
        return true;
    };
    const auto visit = [&sets, filesFound](const WalkEntry& entry, StatMachine& machine, PathFindings& found) {
        const auto addFile = [&](const wxString& file) {
            if (IsIncludedBySome(sets, file, machine))
                found.files.push_back(file);
            if (filesFound)
                ++*filesFound;
        };
        const WIN32_FILE_ATTRIBUTE_DATA& attributes = machine.GetAttributes(entry.path);
        if (IsFolder(attributes)) {
            if (IsListedBySomeSet(sets, entry.path)) {
                ListFolderEntries(entry.path, machine, [&](const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& entryAttributes) {
                    if (IsFolder(entryAttributes))
                        found.next.push_back(WalkEntry{path});
                    else if (entryAttributes.dwFileAttributes != 0)
                        addFile(path);
                });
            }
        } else if (attributes.dwFileAttributes != 0 && !IsSkippedKind(entry.path, attributes.dwFileAttributes)) {
            addFile(entry.path);
        }
    };
    return WalkByLevels(std::move(entries), attributes, keep, visit, [&files](wxString& file) { files.Add(file); });
}

// The walk of the sets of the list: a full walk replaces set_contents
// (when it found any file) and clears the rescan request.
void ScanSetList(const SetList& sets, bool fullWalk, const NetworkShareSet* shareFilter, StatMachine& attributes,
                 std::atomic<std::int64_t>* filesFound)
{
    ScanCache cache;
    if (filesFound)
        *filesFound = 0;

    wxArrayString seeds;
    for (const BackupSet* set : sets) {
        if (set->excluded)
            continue;
        // Every marked node is a seed: the changes alone leave out a 7 below
        // a 6, and a 6 folder is not listed.
        for (const PathEntry& entry : set->folders.GetEntries(shareFilter, PathEntriesMode::All)) {
            if (IsMarkedState(entry.state))
                seeds.Add(entry.path);
        }
        if (IsStopRequested())
            return;
    }

    wxArrayString included;
    attributes.Lock();
    const bool finished = CollectFiles(sets, seeds, attributes, included, filesFound);
    attributes.Unlock();
    if (!finished)
        return;

    bool written = true;
    if (!included.empty()) {
        if (fullWalk)
            written = cache.InvalidateSetContents();
        written = written && cache.AddSetContents(included);
    }
    // A failed write leaves the request set, so that the next run walks
    // again rather than trusting emptied contents.
    if (fullWalk && written)
        SetSetScan(false);
}

} // namespace

void ScanBackupSets(const NetworkShareSet* shareFilter, ConfigurationStore& store, StatMachine& attributes)
{
    SetList sets;
    for (const BackupSet& set : store.GetSets().sets)
        sets.push_back(&set);
    ScanSetList(sets, shareFilter == nullptr, shareFilter, attributes, nullptr);
}

void RebuildSetContents(const BackupSet* set, const std::vector<BackupSet>& sets, StatMachine& attributes,
                        std::atomic<std::int64_t>* filesFound)
{
    SetList list;
    if (set) {
        list.push_back(set);
    } else {
        for (const BackupSet& each : sets)
            list.push_back(&each);
    }
    ScanSetList(list, set == nullptr, nullptr, attributes, filesFound);
}
