// The configuration utility's selection model: what is selected for backup,
// on top of the configuration store's backup sets (with their rules and
// folder trees), its exclusions list and its file-system selection tree.
// It adds what the windows need while the user edits:
//   - a state per file for the files of the sets' scan-cache contents,
//     which the file and set lists show with check boxes (FullyMarked
//     selected, Unmarked not; a file without an entry counts as Unmarked);
//   - the exclusion sets (sets whose "excluded" flag is set), which refuse
//     or drop the files they claim;
//   - the size estimate (calculator.h): every change queues an operation;
//   - a state sync on a worker of its own that re-derives the file states
//     from the file-system tree and then tells a window
//     (wxEVT_STATE_SYNC_DONE);
//   - the save of the whole selection into conf.dat.
// A file of a selected folder that an active exclusion set claims is
// deselected when the estimate meets it, and the application's top window
// gets a wxExclusionFoundEvent.
//
// One model per utility: the start-up loader makes it once the store is
// loaded, and it is deleted with the main window (or the splash screen in
// the set-up wizard). Nothing is written until Save.
//
// Thread-safety: selection changes and Save run on the GUI thread;
// EvaluateSets also on the set wait dialog's worker and on the loader;
// ClassifyFoundFile and ExcludeFoundFile on the estimate's worker. Locks,
// taken in this order by every thread that holds more than one: the
// StatCache lock, the model lock (file states, exclusion sets, the store's
// set list and exclusions), the tree lock (the store's file-system tree),
// the estimate's totals lock. None is re-entrant. Each public call takes
// what it needs, the StatCache lock first where it will read file
// attributes under the model lock; the private helpers of the same work
// run under the caller's locks, as their annotations state. The destructor joins the
// state-sync worker, then the estimate's, before anything they use goes.
#pragma once

#include "conf/model/calculator.h"
#include "conf/model/stat_cache.h"
#include "runtime/threads/joinable_thread_helper.h"
#include "runtime/threads/mutex.h"
#include "stores/selection/backup_set.h"

#include <wx/event.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ConfigurationStore;
class wxStateSyncDoneEvent;

class SelectedFiles : public wxEvtHandler, public JoinableThreadHelper, public ChurnOwner {
public:
    // Starts the estimate, queues the stored file-system selection into it
    // and evaluates all sets, on the calling thread.
    SelectedFiles(ConfigurationStore* store, StatCache& cache);
    ~SelectedFiles() override;
    SelectedFiles(const SelectedFiles&) = delete;
    SelectedFiles& operator=(const SelectedFiles&) = delete;

    // Rescans sets into the scan cache and derives the file states of its
    // set contents. set: one set (an edited copy, index the position of the
    // stored set it replaces, -1 for a new one), or null for all. count,
    // when given, counts the files the rescan finds (for an exclusion set:
    // the files the exclusion sets claim). False when the calling thread
    // was asked to stop first.
    bool EvaluateSets(BackupSet* set, std::atomic<std::int64_t>* count, int index)
        EXCLUDES(cache.mutex, modelLock, treeLock);
    // listener may be null. REQUIRES: no sync running (IsBusy false).
    void StartStateSync(wxEvtHandler* listener);
    // A state sync runs, or its end has not been handled yet.
    bool IsBusy() const { return syncRunning; }
    // The estimate has nothing queued or running and no state sync runs.
    bool IsIdle() const;

    // Path selection in the file-system tree (FullyMarked or Unmarked), with the estimate.
    // A path that an active exclusion set claims is not selected.
    void SelectPath(const wxString& path) EXCLUDES(cache.mutex, modelLock, treeLock);
    // includeAlwaysExcluded: the estimate's subtraction covers always
    // excluded paths too.
    void DeselectPath(const wxString& path, bool includeAlwaysExcluded, bool queue) EXCLUDES(treeLock);
    int GetPathState(const wxString& path) const EXCLUDES(treeLock);
    // GetExplicitSelections (selection_comparison.h) of the file-system tree.
    PathEntryList GetExplicitSelections(const wxString& path) const EXCLUDES(treeLock);
    // Drops path and everything below it from the file-system tree.
    void RemovePath(const wxString& path) EXCLUDES(treeLock);

    // File states; a path without an entry changes nothing but the estimate.
    void SelectFile(const wxString& path, bool queue) EXCLUDES(cache.mutex, modelLock);
    void DeselectFile(const wxString& path, bool queue) EXCLUDES(cache.mutex, modelLock);
    // A set's counted files when the set is switched on or off.
    void SelectFiles(const PathSet& paths) EXCLUDES(cache.mutex, modelLock, treeLock);
    void DeselectFiles(const PathSet& paths) EXCLUDES(modelLock, treeLock);
    int GetFileState(const wxString& path) const EXCLUDES(modelLock);
    // The check state of a set's counted files: MarkedBelowOnly mixed,
    // MarkedByEveryChild all selected, Unmarked none.
    int GetFilesState(const PathSet& paths) const EXCLUDES(modelLock);
    // The set's shadow-copy files (their number and bytes) into or out of
    // the estimate, when the set is switched on or off.
    void AddVssTotals(const BackupSet& set);
    void SubtractVssTotals(const BackupSet& set);

    // Whether an active exclusion set claims the file; classifies its
    // StatCache record on first use.
    bool IsExcluded(const wxString& path) EXCLUDES(cache.mutex, modelLock);
    // The test of IsExcluded run again on a record the estimate holds.
    bool ClassifyFoundFile(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA& record) override REQUIRES(cache.mutex)
        EXCLUDES(modelLock);
    // A file the estimate found that an exclusion set claims: deselected.
    void ExcludeFoundFile(const wxString& path) override REQUIRES(cache.mutex) EXCLUDES(modelLock, treeLock);
    // The exclusion sets anew from the store's list, replacement (when it
    // is an exclusion set) standing for the set at index (-1: appended).
    // REQUIRES: called again after the store's set list grew or shrank.
    void RebuildExclusionSets(BackupSet* replacement, int index) EXCLUDES(cache.mutex, modelLock);

    // A copy of set in place of the stored set at index.
    void ReplaceSet(int index, const BackupSet& set) EXCLUDES(cache.mutex, modelLock);
    // Removes the stored set at index, deselecting its files, or with an
    // exclusion set releasing the files it claimed.
    void RemoveSet(int index) EXCLUDES(cache.mutex, modelLock, treeLock);

    // The exclusions from the counted files of active sets that are not
    // selected, then the store's save. False when conf.dat was not written.
    bool Save() EXCLUDES(modelLock, treeLock);

    Calculator& GetCalculator() { return *calculator; }
    StatCache& GetStatCache() { return cache; }
    ConfigurationStore& GetStore() { return *store; }

protected:
    // The state-sync worker.
    wxThread::ExitCode Entry() override;

private:
    void OnStateSyncDone(wxStateSyncDoneEvent& event);
    // The store's file-system tree and its exclusions list, each reached
    // only under the lock that guards it.
    PathSelectionTree& Tree() const REQUIRES(treeLock);
    void SetTreeState(const wxString& path, int state) REQUIRES(treeLock);
    PathSet& Exclusions() const REQUIRES(modelLock);
    // The store's sets, changed only under the model lock. A rescan reads
    // them without it: only the GUI thread changes them, and it waits
    // meanwhile (the loader runs before any window, the set wait dialog is
    // modal).
    std::vector<BackupSet>& Sets();
    // The evaluation's pass over the set contents; false when stopped.
    bool EvaluatePaths(const wxArrayString& paths, const std::vector<BackupSet*>& countSets, BackupSet* set,
                       int index) REQUIRES(cache.mutex, modelLock, treeLock);
    // Counts the sets' shadow-copy files; a selected set's go into the
    // estimate.
    void CountVssFiles(const std::vector<BackupSet*>& countSets) REQUIRES(modelLock);
    // The work of the public calls of the same name, under the caller's
    // locks; those that read file attributes hold the StatCache lock too.
    bool IsExcludedLocked(const wxString& path) REQUIRES(cache.mutex, modelLock);
    // Runs the exclusion sets' test on the file and notes the answer in its record.
    bool Classify(const wxString& path, WIN32_FILE_ATTRIBUTE_DATA& record) REQUIRES(cache.mutex, modelLock);
    void SelectFileLocked(const wxString& path) REQUIRES(modelLock);
    void DeselectFileLocked(const wxString& path) REQUIRES(cache.mutex, modelLock);
    void DeselectFilesLocked(const PathSet& paths) REQUIRES(modelLock) EXCLUDES(treeLock);
    int GetFileStateLocked(const wxString& path) const REQUIRES(modelLock);
    void RebuildExclusionSetsLocked(BackupSet* replacement, int index) REQUIRES(modelLock);
    // Classifies every record of the cache again; files now claimed leave
    // the estimate and the selection.
    void RecheckExclusions(std::atomic<std::int64_t>* count) REQUIRES(cache.mutex, modelLock, treeLock);

    ConfigurationStore* store;
    StatCache& cache;
    mutable Mutex modelLock;
    mutable Mutex treeLock;
    std::unordered_map<wxString, int> fileStates GUARDED_BY(modelLock);
    std::vector<BackupSet*> exclusionSets GUARDED_BY(modelLock);
    std::atomic<bool> syncRunning = false;
    int syncMode = 0;
    wxEvtHandler* listener = nullptr;
    // Made last, after everything its worker reaches.
    std::unique_ptr<Calculator> calculator;
};
