#include "stores/scan/scan_walks.h"

#include "runtime/settings/state_keys.h"
#include "runtime/system/volume_paths.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/folder_listing.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>

#include <vector>

namespace {

// The file list is written whenever it grows past this many paths, so that
// a walk of a whole disk holds a bounded list.
constexpr size_t kFsContentsBatch = 25000;

} // namespace

void ScanFilesystem(ConfigurationStore& store, StatMachine& attributes, const NetworkShareSet* shareFilter)
{
    const bool fullWalk = shareFilter == nullptr;
    if (fullWalk)
        SetLastScan(wxDateTime::Now());

    ScanCache cache;
    const PathSelectionTree& selection = store.GetFilesystem();
    // Each path is stated once: a seed here, a listed entry by its listing.
    struct Queued {
        wxString path;
        bool listedFolder; // a folder a listing found, not fully excluded
    };
    std::vector<Queued> queue;
    for (const PathEntry& entry : selection.GetEntries(shareFilter, PathEntriesMode::All)) {
        if (IsMarkedState(entry.state))
            queue.push_back(Queued{entry.path, false});
        if (IsStopRequested())
            return;
    }

    wxArrayString files;
    bool written = true;
    attributes.Lock();
    for (size_t next = 0; next < queue.size(); ++next) {
        const wxString path = queue[next].path;
        bool listFolder = queue[next].listedFolder;
        if (!listFolder) {
            const WIN32_FILE_ATTRIBUTE_DATA& found = attributes.GetAttributes(path);
            if (IsFolder(found))
                listFolder = !IsFullyAlwaysExcludedEntry(path, found.dwFileAttributes);
            else if (found.dwFileAttributes != 0 && !IsSkippedKind(path, found.dwFileAttributes))
                files.Add(GetLongPath(path));
        }
        if (listFolder && IsMarkedState(selection.GetPathState(path))) {
            AlwaysExcludedEntries excluded(path);
            ListFolderEntries(path, attributes, [&](const wxString& entry, const WIN32_FILE_ATTRIBUTE_DATA& entryAttributes) {
                if (excluded.IsFullyExcluded(entry, entryAttributes.dwFileAttributes))
                    return;
                if (IsFolder(entryAttributes)) {
                    queue.push_back(Queued{entry, true});
                    return;
                }
                files.Add(entry);
                if (files.size() > kFsContentsBatch) {
                    written = cache.AddFsContents(files) && written;
                    files.clear();
                }
            });
        }
        if (IsStopRequested()) {
            attributes.Unlock();
            return;
        }
    }
    attributes.Unlock();
    written = cache.AddFsContents(files) && written;

    // A batch that failed to go in leaves the request set for the next run.
    if (fullWalk && written)
        SetFsScan(false);
}
