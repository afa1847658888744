/*
 * Keeps the store's tree, the per-file states and the exclusions list in step while the user
 * edits, and passes changes on to the calculator. An evaluation rescans sets, loads the resulting
 * paths, then counts and marks them under all three locks. It writes the tree at once, while
 * existing file states follow in the state sync, run by a worker whose closing event joins it.
 * Exclusion sets answer through flags in the stat cache records, so the list of these sets must be
 * rebuilt before records are classified again. Save derives the exclusions from the file states.
 */
#include "conf/model/selected_files.h"

#include "client/selection/backup_set_counting.h"
#include "client/selection/selection_comparison.h"
#include "conf/model/model_events.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "stores/scan/scan_walks.h"
#include "stores/selection/selection_state.h"

namespace {

// How many paths an evaluation or a state sync works between two looks at
// its stop request.
constexpr size_t StopCheckInterval = 256;

// A set whose files are backed up.
bool IsActive(const BackupSet& set)
{
    return set.selected && !set.excluded;
}

bool IsStopDue(size_t done)
{
    // The modulo comes first, so the stop request is looked at only when done is a multiple of
    // 256: at 256, 512 and so on.
    return done % StopCheckInterval == 0 && IsStopRequested();
}

} // namespace

SelectedFiles::SelectedFiles(ConfigurationStore* store, StatCache& cache) : store(store), cache(cache)
{
    Bind(wxEVT_STATE_SYNC_DONE, &SelectedFiles::OnStateSyncDone, this);
    // Has to exist before the loop and EvaluateSets below, which both queue operations into it.
    calculator = std::make_unique<Calculator>(*this, cache);
    // Comes before the first operation is queued: the estimate's worker asks ClassifyFoundFile,
    // which answers from this list.
    RebuildExclusionSets(nullptr, -1);
    PathEntryList entries;
    {
        // The entries are copied out under the tree lock, which is released again before anything
        // is queued.
        MutexLock treeGuard(treeLock);
        entries = Tree().GetEntries(nullptr, PathEntriesMode::Changes);
    }
    for (const PathEntry& entry : entries) {
        if (entry.state == SelectionState::Unmarked || entry.state == SelectionState::MarkedBelowOnly)
            calculator->AddOperation(ChurnOperation(entry.path, ChurnSubtract, false));
        else if (entry.state > SelectionState::Unmarked && entry.state < SelectionState::Count)
            calculator->AddOperation(ChurnOperation(entry.path, ChurnAdd, false));
    }
    EvaluateSets(nullptr, nullptr, -1);
}

SelectedFiles::~SelectedFiles()
{
    // The worker walks fileStates and queues its event to this object, so it must have ended
    // before either goes.
    StopThread();
    calculator.reset();
}

std::vector<BackupSet>& SelectedFiles::Sets()
{
    // A reference into the store's own vector. exclusionSets keeps pointers to its elements, which
    // growing or erasing can leave dangling until the list is rebuilt.
    return store->GetSets().sets;
}

PathSelectionTree& SelectedFiles::Tree() const
{
    return store->GetFilesystem();
}

void SelectedFiles::SetTreeState(const wxString& path, int state)
{
    Tree().SetPathState(path, state);
}

PathSet& SelectedFiles::Exclusions() const
{
    return store->GetSets().exclusions;
}

bool SelectedFiles::EvaluateSets(BackupSet* set, std::atomic<std::int64_t>* count, int index)
{
    // An edited exclusion set takes the second branch, as the call for all sets does, and passes
    // no counter there; its count comes from RecheckExclusions.
    if (set && !set->excluded)
        RebuildSetContents(set, Sets(), cache, count);
    else if (GetSetScan())
        RebuildSetContents(nullptr, Sets(), cache, nullptr);
    if (IsStopRequested())
        return false;

    wxArrayString paths;
    {
        ScanCache scanCache;
        scanCache.LoadSetContents(
            [&paths](const wxString& path) {
                paths.Add(path);
                return true;
            },
            cache, false, nullptr);
    }
    if (IsStopRequested())
        return false;

    StatCacheLock cacheGuard(cache);
    MutexLock modelGuard(modelLock);
    MutexLock treeGuard(treeLock);
    std::vector<BackupSet*> countSets;
    if (set) {
        countSets.push_back(set);
    } else {
        for (BackupSet& each : Sets())
            countSets.push_back(&each);
    }
    // Covers an edit that turns an exclusion set into a backup set: the new copy no longer
    // excludes, yet the files claimed by the stored one must be tested again. An index of -1 fails
    // the first test, before the cast.
    const bool replacesExclusionSet = index >= 0 && size_t(index) < Sets().size() && Sets()[size_t(index)].excluded;
    if ((set && set->excluded) || replacesExclusionSet) {
        // With an edited exclusion set the list now points to the caller's copy, which must stay
        // alive until the next rebuild.
        RebuildExclusionSetsLocked(set, index);
        RecheckExclusions(count);
        if (set && set->excluded)
            return true;
    }
    if (!EvaluatePaths(paths, countSets, set, index))
        return false;
    CountVssFiles(countSets);
    return true;
}

bool SelectedFiles::EvaluatePaths(const wxArrayString& paths, const std::vector<BackupSet*>& countSets,
                                  BackupSet* set, int index)
{
    std::vector<BackupSet>& sets = Sets();
    PathSet& exclusions = Exclusions();
    size_t done = 0;
    for (const wxString& path : paths) {
        // A stop leaves the paths handled so far changed and the rest as they were.
        if (IsStopDue(++done))
            return false;
        bool counted = false;
        for (BackupSet* each : countSets) {
            // CountFile stands left of the && and the loop has no early exit, so that switched-off
            // sets count the file too.
            if (CountFile(*each, path, cache) && IsActive(*each))
                counted = true;
        }
        // Read before SetTreeState below overwrites it; a partly marked path does not count as
        // selected.
        const int treeState = Tree().GetPathState(path);
        const bool previouslySelected =
            treeState == SelectionState::MarkedByEveryChild || treeState == SelectionState::FullyMarked;
        bool oldIncludes = false;
        bool otherIncludes = false;
        if (set) {
            // Tests the stored version of the edited set and, apart from it, the other active
            // sets. With three sets and index 1, position 1 decides oldIncludes and positions 0
            // and 2 decide otherIncludes; with -1 oldIncludes stays false.
            for (size_t t = 0; t < sets.size() && !(oldIncludes && otherIncludes); ++t) {
                if (int(t) == index)
                    oldIncludes = sets[t].IncludesFile(path, cache);
                else if (!otherIncludes && IsActive(sets[t]))
                    otherIncludes = sets[t].IncludesFile(path, cache);
            }
        }
        // With set null otherIncludes is false, but countSets then holds every set, so counted
        // alone covers them.
        bool selected = counted || otherIncludes;
        if (set && !oldIncludes && counted && otherIncludes)
            exclusions.erase(path);
        // A file the user deselected stays deselected.
        if (selected)
            selected = exclusions.count(path) == 0;
        else
            exclusions.erase(path);

        // Evaluating all sets only adds marks. A selected edited set also drops a mark its stored
        // version accounted for: a marked file that only the old rules included gets selected
        // false and oldIncludes true, so it ends Unmarked and is subtracted. With the edited set
        // switched off, marks stay as they were.
        bool marked = previouslySelected;
        if (!set)
            marked = selected || previouslySelected;
        else if (set->selected)
            marked = selected || (previouslySelected && !oldIncludes);
        const int state = marked ? SelectionState::FullyMarked : SelectionState::Unmarked;
        // An existing entry keeps its state until the next state sync.
        fileStates.try_emplace(path, state);
        SetTreeState(path, state);
        calculator->AddOperation(ChurnFile(path, marked ? ChurnAdd : ChurnSubtract));
    }
    return true;
}

void SelectedFiles::CountVssFiles(const std::vector<BackupSet*>& countSets)
{
    ScanCache scanCache;
    for (BackupSet* set : countSets) {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        for (const VssFileEntry& entry : scanCache.GetVssFilesInBackupSet(set->guid)) {
            // Counted for switched-off sets as well; only the totals below depend on the switch.
            // Two entries of 100 and 50 bytes in a selected set add 2 files and 150 bytes.
            CountVssFile(*set, entry);
            ++files;
            bytes += entry.filesize;
        }
        if (set->selected)
            calculator->AddTotals(files, bytes);
    }
}

void SelectedFiles::StartStateSync(wxEvtHandler* newListener)
{
    listener = newListener;
    // Set before the thread runs, so that IsBusy holds from here until OnStateSyncDone clears it.
    syncRunning = true;
    syncMode = 1;
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR || GetThread()->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the selection's state sync.");
        // A failed start takes the same way out as a finished sync: OnStateSyncDone resets the
        // flag and the listener is told.
        QueueEvent(new wxStateSyncDoneEvent);
    }
}

wxThread::ExitCode SelectedFiles::Entry()
{
    if (syncMode == 1) {
        // Both locks are held for the whole pass, the StatCache lock first, because the calls in
        // the loop read file attributes under the model lock.
        StatCacheLock cacheGuard(cache);
        MutexLock modelGuard(modelLock);
        size_t done = 0;
        // The calls in the loop change only the mapped values and never insert or erase, so the
        // iteration stays valid.
        for (const auto& [path, state] : fileStates) {
            if (IsStopDue(++done))
                break;
            // Takes the tree lock for this one lookup, last in the lock order. A path marked in
            // the tree but claimed by an exclusion set falls through both branches and keeps its
            // state.
            const int treeState = GetPathState(path);
            if (treeState < SelectionState::MarkedByChildrenPartly || treeState > SelectionState::FullyMarked)
                DeselectFileLocked(path);
            else if (!IsExcludedLocked(path))
                SelectFileLocked(path);
        }
    }
    // Posted after a stop too, since only its handler clears syncRunning.
    QueueEvent(new wxStateSyncDoneEvent);
    return nullptr;
}

void SelectedFiles::OnStateSyncDone(wxStateSyncDoneEvent& event)
{
    // Joins the worker, for which queuing this event was the last step.
    StopThread();
    // AddPendingEvent queues a clone, so a listener on this thread handles it after syncRunning
    // has been cleared and may start another sync.
    if (listener)
        listener->AddPendingEvent(event);
    syncRunning = false;
}

bool SelectedFiles::IsIdle() const
{
    return calculator->IsIdle() && !syncRunning;
}

void SelectedFiles::SelectPath(const wxString& path)
{
    // Runs before the tree lock is taken, because it takes the StatCache and model locks, which
    // come earlier in the order.
    if (IsExcluded(path))
        return;
    {
        MutexLock treeGuard(treeLock);
        SetTreeState(path, SelectionState::FullyMarked);
    }
    calculator->AddOperation(ChurnOperation(path, ChurnAdd, false));
}

void SelectedFiles::DeselectPath(const wxString& path, bool includeAlwaysExcluded, bool queue)
{
    {
        MutexLock treeGuard(treeLock);
        SetTreeState(path, SelectionState::Unmarked);
    }
    if (queue)
        calculator->AddOperation(ChurnOperation(path, ChurnSubtract, includeAlwaysExcluded));
}

int SelectedFiles::GetPathState(const wxString& path) const
{
    MutexLock treeGuard(treeLock);
    return Tree().GetPathState(path);
}

PathEntryList SelectedFiles::GetExplicitSelections(const wxString& path) const
{
    MutexLock treeGuard(treeLock);
    // The leading :: picks the free function; without it the name would find this member.
    return ::GetExplicitSelections(Tree(), path);
}

void SelectedFiles::RemovePath(const wxString& path)
{
    MutexLock treeGuard(treeLock);
    Tree().RemovePath(path);
}

void SelectedFiles::SelectFile(const wxString& path, bool queue)
{
    if (IsExcluded(path))
        return;
    {
        MutexLock modelGuard(modelLock);
        SelectFileLocked(path);
    }
    if (queue)
        calculator->AddOperation(ChurnFile(path, ChurnAdd));
}

void SelectedFiles::SelectFileLocked(const wxString& path)
{
    if (const auto found = fileStates.find(path); found != fileStates.end()) {
        // Otherwise the next evaluation would find the path in the list and treat the file as
        // deselected.
        Exclusions().erase(path);
        found->second = SelectionState::FullyMarked;
    }
}

void SelectedFiles::DeselectFile(const wxString& path, bool queue)
{
    {
        // Deciding which sets include the file reads its attributes.
        StatCacheLock cacheGuard(cache);
        MutexLock modelGuard(modelLock);
        DeselectFileLocked(path);
    }
    if (queue)
        calculator->AddOperation(ChurnFile(path, ChurnSubtract));
}

void SelectedFiles::DeselectFileLocked(const wxString& path)
{
    if (const auto found = fileStates.find(path); found != fileStates.end()) {
        // Only a file that an active set includes needs an exclusion; any other is not backed up
        // through a set anyway.
        for (const BackupSet& set : Sets()) {
            if (IsActive(set) && set.IncludesFile(path, cache))
                Exclusions().insert(path);
        }
        found->second = SelectionState::Unmarked;
    }
}

void SelectedFiles::SelectFiles(const PathSet& paths)
{
    PathSet accepted;
    {
        StatCacheLock cacheGuard(cache);
        MutexLock modelGuard(modelLock);
        for (const wxString& path : paths) {
            if (IsExcludedLocked(path))
                continue;
            // Paths without a file state are accepted too, so the estimate covers them. Of five
            // paths with two claimed, the operation gets three.
            accepted.insert(path);
            if (const auto found = fileStates.find(path); found != fileStates.end()) {
                MutexLock treeGuard(treeLock);
                SetTreeState(path, SelectionState::FullyMarked);
                found->second = SelectionState::FullyMarked;
            }
        }
    }
    calculator->AddOperation(ChurnFilter(ChurnAdd, accepted));
}

void SelectedFiles::DeselectFiles(const PathSet& paths)
{
    MutexLock modelGuard(modelLock);
    DeselectFilesLocked(paths);
}

void SelectedFiles::DeselectFilesLocked(const PathSet& paths)
{
    // Reads no attributes and leaves the exclusions list alone, which is why the model lock is
    // enough here; Save derives the exclusions from these states.
    for (const wxString& path : paths) {
        if (const auto found = fileStates.find(path); found != fileStates.end()) {
            MutexLock treeGuard(treeLock);
            SetTreeState(path, SelectionState::Unmarked);
            found->second = SelectionState::Unmarked;
        }
    }
    calculator->AddOperation(ChurnFilter(ChurnSubtract, paths));
}

int SelectedFiles::GetFileState(const wxString& path) const
{
    MutexLock modelGuard(modelLock);
    return GetFileStateLocked(path);
}

int SelectedFiles::GetFileStateLocked(const wxString& path) const
{
    const auto found = fileStates.find(path);
    return found == fileStates.end() ? SelectionState::Unmarked : found->second;
}

int SelectedFiles::GetFilesState(const PathSet& paths) const
{
    MutexLock modelGuard(modelLock);
    bool sawSelected = false;
    bool sawUnselected = false;
    for (const wxString& path : paths) {
        const auto found = fileStates.find(path);
        // A path without an entry counts for neither side: one FullyMarked file beside one without
        // an entry gives MarkedByEveryChild. An empty set, or one with no entries at all, gives
        // Unmarked.
        if (found == fileStates.end())
            continue;
        sawSelected = sawSelected || found->second == SelectionState::FullyMarked;
        sawUnselected = sawUnselected || found->second == SelectionState::Unmarked ||
                        found->second == SelectionState::UnmarkedByAncestor;
        if (sawSelected && sawUnselected)
            return SelectionState::MarkedBelowOnly;
    }
    return sawSelected ? SelectionState::MarkedByEveryChild : SelectionState::Unmarked;
}

void SelectedFiles::AddVssTotals(const BackupSet& set)
{
    calculator->AddTotals(std::int64_t(set.countedEntries.size()), set.entrySize);
}

void SelectedFiles::SubtractVssTotals(const BackupSet& set)
{
    // The cast precedes the minus because size() is unsigned: with a 32-bit size_t, negating 3
    // first would give 4294967293. The subtraction matches AddVssTotals only if the set was not
    // recounted in between.
    calculator->AddTotals(-std::int64_t(set.countedEntries.size()), -set.entrySize);
}

bool SelectedFiles::IsExcluded(const wxString& path)
{
    StatCacheLock cacheGuard(cache);
    WIN32_FILE_ATTRIBUTE_DATA& record = *cache.Stat(path);
    // A classified record answers from its flags, without the model lock or another count. The
    // answer is therefore as old as the last classification, and a changed exclusion set shows
    // only after RecheckExclusions.
    if (record.dwFileAttributes & StatClassified)
        return (record.dwFileAttributes & StatExcluded) != 0;
    MutexLock modelGuard(modelLock);
    return Classify(path, record);
}

bool SelectedFiles::ClassifyFoundFile(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA& record)
{
    MutexLock modelGuard(modelLock);
    return Classify(path, record);
}

bool SelectedFiles::IsExcludedLocked(const wxString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA& record = *cache.Stat(path);
    if (record.dwFileAttributes & StatClassified)
        return (record.dwFileAttributes & StatExcluded) != 0;
    return Classify(path, record);
}

bool SelectedFiles::Classify(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA& record)
{
    // Every exclusion set counts the file, so that their counted files
    // stay complete for when they are switched on.
    bool excluded = false;
    for (BackupSet* set : exclusionSets) {
        if (CountFile(*set, path, cache) && set->selected)
            excluded = true;
    }
    // The flags share the field with the file's own attributes, so they are set and cleared bit by
    // bit. StatExcluded is also cleared because the record may carry an earlier answer.
    record.dwFileAttributes |= StatClassified;
    if (excluded)
        record.dwFileAttributes |= StatExcluded;
    else
        record.dwFileAttributes &= ~StatExcluded;
    return excluded;
}

void SelectedFiles::ExcludeFoundFile(const wxString& path)
{
    {
        MutexLock modelGuard(modelLock);
        DeselectFileLocked(path);
        // Walks the stored sets, not exclusionSets, where an edited copy may stand in for one of
        // them.
        for (BackupSet& set : Sets()) {
            if (set.excluded)
                CountFile(set, path, cache);
        }
    }
    // Changes the tree only: queue is false, as the estimate met this file itself and needs no
    // operation to subtract it.
    DeselectPath(path, false, false);
}

void SelectedFiles::RecheckExclusions(std::atomic<std::int64_t>* count)
{
    for (size_t index = 0; index < cache.GetEntryCount(); ++index) {
        auto& [path, record] = cache.GetEntry(index);
        // Dropped first, so that a claim by a set that has since gone or changed does not survive.
        record.dwFileAttributes &= ~StatExcluded;
        for (BackupSet* set : exclusionSets) {
            if (CountFile(*set, path, cache) && set->selected)
                record.dwFileAttributes |= StatExcluded;
        }
        record.dwFileAttributes |= StatClassified;
        // A file no longer claimed gets new flags only; its marks and the totals stay untouched
        // here.
        if (!(record.dwFileAttributes & StatExcluded))
            continue;
        if (count)
            ++*count;
        // Only a file that is in the totals is taken out, and clearing the flag keeps a later pass
        // from subtracting it twice. A RecordSize of 4096 changes the totals by -1 file and -4096
        // bytes.
        if (record.dwFileAttributes & StatCounted) {
            record.dwFileAttributes &= ~StatCounted;
            calculator->AddTotals(-1, -RecordSize(record));
            // Written directly because the caller holds the tree lock; DeselectPath would take it
            // a second time.
            SetTreeState(path, SelectionState::Unmarked);
            DeselectFileLocked(path);
        }
    }
}

void SelectedFiles::RebuildExclusionSets(BackupSet* replacement, int index)
{
    StatCacheLock cacheGuard(cache);
    MutexLock modelGuard(modelLock);
    RebuildExclusionSetsLocked(replacement, index);
}

void SelectedFiles::RebuildExclusionSetsLocked(BackupSet* replacement, int index)
{
    exclusionSets.clear();
    std::vector<BackupSet>& sets = Sets();
    const bool replacementExcludes = replacement && replacement->excluded;
    // Say positions 1 and 2 hold exclusion sets. Index 1 with an excluding replacement gives the
    // replacement and 2; with one that does not exclude, only 2; index -1 gives 1, 2 and then an
    // excluding replacement.
    for (size_t position = 0; position < sets.size(); ++position) {
        if (int(position) == index) {
            if (replacementExcludes)
                exclusionSets.push_back(replacement);
        } else if (sets[position].excluded) {
            // Switched-off exclusion sets are listed as well; whoever walks the list tests
            // selected before treating a file as claimed.
            exclusionSets.push_back(&sets[position]);
        }
    }
    if (index == -1 && replacementExcludes)
        exclusionSets.push_back(replacement);
}

void SelectedFiles::ReplaceSet(int index, const BackupSet& set)
{
    StatCacheLock cacheGuard(cache);
    MutexLock modelGuard(modelLock);
    BackupSet& stored = Sets()[size_t(index)];
    // Worked out before the assignment overwrites the old flag. The index must be valid, as it is
    // not checked.
    const bool exclusionChanges = stored.excluded || set.excluded;
    stored = set;
    // Also replaces a pointer to the edited copy that EvaluateSets may have left in the list.
    if (exclusionChanges)
        RebuildExclusionSetsLocked(nullptr, -1);
}

void SelectedFiles::RemoveSet(int index)
{
    StatCacheLock cacheGuard(cache);
    MutexLock modelGuard(modelLock);
    std::vector<BackupSet>& sets = Sets();
    // A copy, because erase destroys the element while its flag and counted paths are still needed
    // below.
    const BackupSet removed = sets[size_t(index)];
    sets.erase(sets.begin() + index);
    // The sets behind it moved: the list points to them anew.
    RebuildExclusionSetsLocked(nullptr, -1);
    if (removed.excluded) {
        // Taken in this branch only: DeselectFilesLocked takes the tree lock itself, and the lock
        // is not re-entrant.
        MutexLock treeGuard(treeLock);
        RecheckExclusions(nullptr);
    } else {
        DeselectFilesLocked(removed.countedPaths);
    }
}

bool SelectedFiles::Save()
{
    MutexLock modelGuard(modelLock);
    MutexLock treeGuard(treeLock);
    PathSet& exclusions = Exclusions();
    // The list is built from nothing, so entries for files that no active set counts any more
    // disappear.
    exclusions.clear();
    for (const BackupSet& set : Sets()) {
        if (!IsActive(set))
            continue;
        for (const wxString& path : set.countedPaths) {
            // A counted path without a file state reads as Unmarked and is excluded too.
            if (GetFileStateLocked(path) == SelectionState::Unmarked)
                exclusions.insert(path);
        }
    }
    // Runs with both locks held, so that neither the sets nor the tree change through the model
    // during the save.
    return store->Save();
}
