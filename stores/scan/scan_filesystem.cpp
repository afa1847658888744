#include "stores/scan/scan_walks.h"

#include "runtime/settings/state_keys.h"
#include "runtime/system/volume_paths.h"
#include "runtime/threads/batch_worker.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/folder_listing.h"
#include "stores/scan/level_walk.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>

#include <vector>

namespace {

// The file list is written whenever it grows past this many paths, so that
// a walk of a whole disk holds a bounded list.
constexpr size_t kFsContentsBatch = 25000;

struct FoundFiles {
    wxArrayString paths;
    bool Empty() const { return paths.empty(); }
    void Clear() { paths.clear(); }
};

} // namespace

void ScanFilesystem(ConfigurationStore& store, StatMachine& attributes, const NetworkShareSet* shareFilter)
{
    const bool fullWalk = shareFilter == nullptr;
    if (fullWalk)
        SetLastScan(wxDateTime::Now());

    ScanCache cache;
    const PathSelectionTree& selection = store.GetFilesystem();
    // Each path is stated once: a seed here, a listed entry by its listing.
    std::vector<WalkEntry> seeds;
    for (const PathEntry& entry : selection.GetEntries(shareFilter, PathEntriesMode::All)) {
        if (IsMarkedState(entry.state))
            seeds.push_back(WalkEntry{entry.path});
        if (IsStopRequested())
            return;
    }

    const auto visit = [&selection](const WalkEntry& entry, StatMachine& machine, PathFindings& found) {
        bool listFolder = entry.listedFolder;
        if (!listFolder) {
            const WIN32_FILE_ATTRIBUTE_DATA& attributes = machine.GetAttributes(entry.path);
            if (IsFolder(attributes))
                listFolder = !IsFullyAlwaysExcludedEntry(entry.path, attributes.dwFileAttributes);
            else if (attributes.dwFileAttributes != 0 && !IsSkippedKind(entry.path, attributes.dwFileAttributes))
                found.files.push_back(GetLongPath(entry.path));
        }
        if (!listFolder || !IsMarkedState(selection.GetPathState(entry.path)))
            return;
        AlwaysExcludedEntries excluded(entry.path);
        ListFolderEntries(entry.path, machine, [&](const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& attributes) {
            if (excluded.IsFullyExcluded(path, attributes.dwFileAttributes))
                return;
            if (IsFolder(attributes))
                found.next.push_back(WalkEntry{path, true});
            else
                found.files.push_back(path);
        });
    };
    // The lists go into the cache on a thread of their own while the walk
    // goes on: written by the walking thread, they took half of its time.
    // A list that fails does not keep the next ones out.
    bool written = true;
    BatchWorker<FoundFiles, int> writer(
        2,
        [&cache, &written](FoundFiles& found) {
            written = cache.AddFsContents(found.paths) && written;
            return 0;
        },
        "Writing the scanned files");
    const auto take = [&writer](wxString& file) {
        FoundFiles& found = writer.Current();
        found.paths.Add(file);
        if (found.paths.size() > kFsContentsBatch)
            writer.HandOver(true);
    };
    attributes.Lock();
    const bool walked = WalkByLevels(std::move(seeds), attributes, [](const WalkEntry&) { return true; }, visit, take);
    attributes.Unlock();
    if (!walked)
        return;
    writer.HandOver(true);
    writer.WaitDone();

    // A batch that failed to go in leaves the request set for the next run.
    if (fullWalk && written)
        SetFsScan(false);
}
