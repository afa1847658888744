// The operations of the size estimate: each selection change becomes one,
// adding to (mode 0) or subtracting from (mode 1) the totals, and the
// estimate's worker (calculator.h) runs them a few dozen entries a step.
//
//   ChurnOperation  a folder (or a single file) and everything below it,
//                   walked on disk to add, or uncounted from the cache to
//                   subtract
//   ChurnFile       one file of the set contents
//   ChurnFilter     a list of files (a set switched on or off)
//
// Whether a file is in the totals is its record's StatCounted bit in the
// StatCache, so overlapping operations never count a file twice. A root
// covers a path when the path equals it or continues it with a backslash
// ("C:\a" covers "C:\a\x", not "C:\ab"); a drive root loses its backslash,
// so "C:" covers "C:\x".
//
// An operation lives in the calculator's queue and then in its active
// list; merging (Calculator::MergeOperation) cancels, narrows (Exclude) or
// widens (TakeOver) the one being worked rather than walking twice.
//
// Thread-safety: an operation belongs to the calculator's worker once
// queued; Step REQUIRES nothing held and takes the StatCache lock for the
// whole step (and, through the model, the model and tree locks, then the
// totals lock: the selection model's lock order). Step is called by the
// calculator's worker only.
#pragma once

#include "conf/model/churn_context.h"
#include "conf/model/stat_cache.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/string.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>

enum ChurnMode : int {
    ChurnAdd = 0,
    ChurnSubtract = 1,
    // Subtracts what the operation had added.
    ChurnCancelled = 2,
};

enum ChurnKind : int {
    ChurnFolderKind = 0,
    ChurnFileKind = 1,
    ChurnFilterKind = 2,
};

// True when path is root or lies below it (root continued by a backslash).
bool IsSameOrBelowPath(const wxString& root, const wxString& path);

class ChurnOperation {
public:
    // One trailing backslash of root is dropped.
    ChurnOperation(const wxString& root, int mode, bool includeAlwaysExcluded);
    ChurnOperation(const ChurnOperation&) = delete;
    ChurnOperation& operator=(const ChurnOperation&) = delete;
    // Closes the find handle.
    virtual ~ChurnOperation();

    // A new operation with what construction gave this one.
    virtual std::unique_ptr<ChurnOperation> Copy() const;

    virtual int Kind() const { return ChurnFolderKind; }
    int Mode() const { return mode; }
    const wxString& GetRoot() const { return root; }

    // Other is a folder operation on a path below this root.
    virtual bool Contains(const ChurnOperation& other) const;
    virtual bool IsSameAs(const ChurnOperation& other) const;
    // Skips other's root from now on and uncounts what was counted there.
    virtual void Exclude(const ChurnOperation& other);
    // Subtracts again what was added.
    virtual void Cancel();
    virtual void ClearExclusions();
    // Walks again from the root.
    virtual void Restart();
    // Root and mode from other, then Restart.
    virtual void TakeOver(const ChurnOperation& other);
    // Works on about budget entries (a subtraction's walk of the whole
    // cache goes further); true when the operation is done.
    virtual bool Step(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
        EXCLUDES(cache.mutex);

    // Whether a folder walk takes path: below or at the root, not below an
    // excluded path, and not always excluded with nothing below left in
    // (unless always-excluded paths are included). attributes are the
    // path's, as the file layer gives them.
    bool Covers(const wxString& path, DWORD attributes) const;

    // Adds a file to those this operation counted.
    void AddCounted(StatCache& cache, StatCache::Entry& entry) REQUIRES(cache.mutex);

protected:
    // An operation that walks nothing: a file or a list.
    ChurnOperation(const wxString& root, int mode);

    // Clears the record's counted bit and takes the file out of the totals.
    static void Uncount(WIN32_FILE_ATTRIBUTE_DATA& record, EstimateTotals& totals);
    void CloseFind();

    wxString root;
    int mode;

private:
    // Forgets the counted entries when the cache was reset since.
    void CheckGeneration(const StatCache& cache) REQUIRES(cache.mutex);
    bool StepPruning(StatCache& cache, EstimateTotals& totals, int budget) REQUIRES(cache.mutex);
    bool StepSubtraction(StatCache& cache, EstimateTotals& totals, int budget) REQUIRES(cache.mutex);
    bool StepAddition(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
        REQUIRES(cache.mutex);
    // Takes and examines pending paths until a folder is opened.
    void OpenPending(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
        REQUIRES(cache.mutex);
    // Below or at the root and not below an excluded path.
    bool IsWithinWalk(const wxString& path) const;
    // Covers, for a listed entry of the current folder.
    bool CoversEntry(const wxString& path, DWORD attributes);

    const bool includeAlwaysExcluded;
    // The cache entries of the files it counted, in the order they were
    // counted: nothing depends on another order, and keeping the paths
    // sorted took as long as the walk itself. A deque: growing it moves
    // nothing while the StatCache lock is held.
    std::deque<StatCache::Entry*> counted;
    // The cache's generation the entries are of; a Reset drops them.
    std::uint64_t countedGeneration = 0;
    std::set<wxString> excludedPaths;
    bool pruning = false;
    // Where the pruning pass stands in counted.
    size_t pruningPosition = 0;
    bool cacheWalkPending;
    // Entry number in the StatCache where the subtraction's walk stands.
    size_t cachePosition = 0;
    std::deque<wxString> pendingFolders;
    HANDLE findHandle = nullptr;
    wxString currentFolder;
    // The always-excluded test for the entries of the current folder.
    std::optional<AlwaysExcludedEntries> currentFolderExclusions;
};

class ChurnFile : public ChurnOperation {
public:
    ChurnFile(const wxString& path, int mode);

    std::unique_ptr<ChurnOperation> Copy() const override;
    int Kind() const override { return ChurnFileKind; }
    bool Contains(const ChurnOperation&) const override { return false; }
    bool IsSameAs(const ChurnOperation& other) const override;
    void Exclude(const ChurnOperation&) override {}
    void Cancel() override { mode = ChurnCancelled; }
    void ClearExclusions() override {}
    void Restart() override {}
    void TakeOver(const ChurnOperation&) override {}
    bool Step(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner) override
        EXCLUDES(cache.mutex);
};

class ChurnFilter : public ChurnOperation {
public:
    ChurnFilter(int mode, const PathSet& paths);

    std::unique_ptr<ChurnOperation> Copy() const override;
    int Kind() const override { return ChurnFilterKind; }
    bool Contains(const ChurnOperation&) const override { return false; }
    // The same paths.
    bool IsSameAs(const ChurnOperation& other) const override;
    void Exclude(const ChurnOperation&) override {}
    void Cancel() override;
    void ClearExclusions() override {}
    void Restart() override { position = paths.begin(); }
    void TakeOver(const ChurnOperation&) override {}
    bool Step(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner) override
        EXCLUDES(cache.mutex);

private:
    const PathSet paths;
    PathSet::const_iterator position;
};

// Counts one file that operation found: classifies it first (the model's
// exclusion test), leaves a counted file alone, hands a file an exclusion
// set claims to the model (and the application's top window a
// wxExclusionFoundEvent), and counts any other.
void CountFoundFile(StatCache& cache, StatCache::Entry& entry, ChurnOperation& operation, EstimateTotals& totals,
                    ChurnOwner& owner) REQUIRES(cache.mutex);
