/*
 * Moves files into and out of the totals in short steps, each under the StatCache lock. A folder's
 * Step first finishes any pruning, then adds or subtracts by mode: an addition lists one folder at
 * a time and queues the subfolders, a subtraction empties the operation's own counted list and
 * then walks the cache for files that others counted. CountFoundFile adds to the totals and
 * Uncount takes from them, each changing the StatCounted bit along with them. Single files and
 * lists of files use the same two functions without a walk.
 */
#include "conf/model/churn_operation.h"

#include "client/pipe/pipe_events.h"
#include "conf/model/model_events.h"

namespace {

// How many cache entries a subtraction's walk takes per step: the walk
// holds the StatCache lock, which the lists and the tree wait for.
constexpr size_t CacheWalkSlice = 16384;

// The record's attributes word also carries the estimate's own bits, which are masked off before
// the exclusion tests see it.
DWORD FileAttributes(const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    return record.dwFileAttributes & ~StatEstimateBits;
}

// Without this test the walk would queue a folder again as its own subfolder. Only the two exact
// names match: ..a and .git are walked.
bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

wxString WithoutTrailingBackslash(const wxString& path)
{
    return path.EndsWith(L"\\") ? path.Left(path.length() - 1) : path;
}

} // namespace

bool IsSameOrBelowPath(const wxString& root, const wxString& path)
{
    if (!path.StartsWith(root))
        return false;
    return path.length() == root.length() || path[root.length()] == L'\\';
}

ChurnOperation::ChurnOperation(const wxString& root, int mode, bool includeAlwaysExcluded)
    : root(WithoutTrailingBackslash(root)),
      mode(mode),
      includeAlwaysExcluded(includeAlwaysExcluded),
      cacheWalkPending(mode != ChurnAdd),
      pendingFolders{this->root}
{
}

ChurnOperation::ChurnOperation(const wxString& root, int mode)
    : root(WithoutTrailingBackslash(root)),
      mode(mode),
      includeAlwaysExcluded(false),
      cacheWalkPending(false)
{
}

ChurnOperation::~ChurnOperation()
{
    CloseFind();
}

std::unique_ptr<ChurnOperation> ChurnOperation::Copy() const
{
    return std::make_unique<ChurnOperation>(root, mode, includeAlwaysExcluded);
}

bool ChurnOperation::Contains(const ChurnOperation& other) const
{
    return other.Kind() == ChurnFolderKind && other.root.length() > root.length() &&
           IsSameOrBelowPath(root, other.root);
}

bool ChurnOperation::IsSameAs(const ChurnOperation& other) const
{
    return other.Kind() == ChurnFolderKind && other.root == root;
}

// Pruning starts again at 0, because entries an earlier pass kept may lie below the newly excluded
// path.
void ChurnOperation::Exclude(const ChurnOperation& other)
{
    excludedPaths.insert(other.root);
    pruning = true;
    pruningPosition = 0;
}

// Any mode but ChurnAdd sends Step to the subtraction. The counted list is kept, since that is
// what the subtraction empties first, and the exclusions go so that its cache walk covers the
// whole root.
void ChurnOperation::Cancel()
{
    mode = ChurnCancelled;
    CloseFind();
    cacheWalkPending = true;
    excludedPaths.clear();
    pruning = false;
}

void ChurnOperation::ClearExclusions()
{
    excludedPaths.clear();
    pruning = false;
}

// Counted files keep their bit and their place in counted, so a second walk passes over them
// without counting them again.
void ChurnOperation::Restart()
{
    pendingFolders.assign(1, root);
    CloseFind();
    cacheWalkPending = true;
}

void ChurnOperation::TakeOver(const ChurnOperation& other)
{
    root = other.root;
    mode = other.mode;
    Restart();
}

bool ChurnOperation::IsWithinWalk(const wxString& path) const
{
    if (!IsSameOrBelowPath(root, path))
        return false;
    for (const wxString& excluded : excludedPaths) {
        if (IsSameOrBelowPath(excluded, path))
            return false;
    }
    return true;
}

bool ChurnOperation::Covers(const wxString& path, DWORD attributes) const
{
    return IsWithinWalk(path) && (includeAlwaysExcluded || !IsFullyAlwaysExcludedEntry(path, attributes));
}

// Needs an open listing: currentFolderExclusions is set when OpenPending opens a folder and
// emptied by CloseFind.
bool ChurnOperation::CoversEntry(const wxString& path, DWORD attributes)
{
    return IsWithinWalk(path) &&
           (includeAlwaysExcluded || !currentFolderExclusions->IsFullyExcluded(path, attributes));
}

// The caller must have seen StatCounted set; uncounting a file twice would take it from the totals
// twice.
void ChurnOperation::Uncount(WIN32_FILE_ATTRIBUTE_DATA& record, EstimateTotals& totals)
{
    record.dwFileAttributes &= ~StatCounted;
    totals.AddTotals(-1, -RecordSize(record));
}

void ChurnOperation::CloseFind()
{
    if (findHandle) {
        FindClose(findHandle);
        findHandle = nullptr;
    }
    currentFolderExclusions.reset();
}

void ChurnOperation::AddCounted(StatCache& cache, StatCache::Entry& entry)
{
    CheckGeneration(cache);
    counted.push_back(&entry);
}

// The counted list points into the cache, so this must run before any of those pointers is
// followed. pruningPosition is an index into the same list and is reset with it.
void ChurnOperation::CheckGeneration(const StatCache& cache)
{
    if (countedGeneration == cache.GetGeneration())
        return;
    counted.clear();
    pruningPosition = 0;
    countedGeneration = cache.GetGeneration();
}

bool ChurnOperation::Step(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
{
    StatCacheLock guard(cache);
    CheckGeneration(cache);
    if (pruning)
        return StepPruning(cache, totals, budget);
    if (mode != ChurnAdd)
        return StepSubtraction(cache, totals, budget);
    return StepAddition(cache, totals, budget, owner);
}

// Removal shifts nothing: with a, x, b counted and x excluded, b moves into x's place, the list
// shrinks to two and b is tested next. The result is false even when pruning is finished, as the
// operation's own work goes on in later steps.
bool ChurnOperation::StepPruning(StatCache& cache, EstimateTotals& totals, int budget)
{
    for (int spent = 0; spent < budget && pruningPosition < counted.size(); ++spent) {
        StatCache::Entry& entry = *counted[pruningPosition];
        if (Covers(entry.first, FileAttributes(entry.second))) {
            ++pruningPosition;
            continue;
        }
        if (entry.second.dwFileAttributes & StatCounted)
            Uncount(entry.second, totals);
        // The last one takes its place and is looked at next.
        counted[pruningPosition] = counted.back();
        counted.pop_back();
    }
    if (pruningPosition >= counted.size())
        pruning = false;
    return false;
}

// With 3 counted files and 20000 cache entries, the first step uncounts the 3 and walks entries 0
// to 16383, the second walks the remaining 3616, and the third spends nothing and returns true.
// Using up the budget on the counted list puts the cache walk off to a later step.
bool ChurnOperation::StepSubtraction(StatCache& cache, EstimateTotals& totals, int budget)
{
    int spent = 0;
    while (spent < budget && !counted.empty()) {
        if (WIN32_FILE_ATTRIBUTE_DATA& record = counted.back()->second; record.dwFileAttributes & StatCounted)
            Uncount(record, totals);
        counted.pop_back();
        ++spent;
    }
    if (spent == budget)
        return false;
    // Files that other operations counted are found only in the cache.
    if (cacheWalkPending) {
        cacheWalkPending = false;
        cachePosition = 0;
    }
    const size_t end = std::min(cache.GetEntryCount(), cachePosition + CacheWalkSlice);
    for (; cachePosition < end; ++cachePosition, ++spent) {
        StatCache::Entry& entry = cache.GetEntry(cachePosition);
        if ((entry.second.dwFileAttributes & StatCounted) && Covers(entry.first, FileAttributes(entry.second)))
            Uncount(entry.second, totals);
    }
    // A step that finds nothing left is the last.
    return spent == 0;
}

// Continues the open listing or, with none open, opens the next pending folder. Subfolders join
// the end of the queue and are taken from its front, so the walk goes roughly level by level and
// holds one find handle at a time.
bool ChurnOperation::StepAddition(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
{
    if (findHandle) {
        WIN32_FIND_DATAW found;
        for (int spent = 0; spent < budget;) {
            if (!FindNextFileW(findHandle, &found)) {
                CloseFind();
                break;
            }
            if (IsDotEntry(found.cFileName))
                continue;
            ++spent;
            const wxString path = currentFolder + L"\\" + found.cFileName;
            StatCache::Entry& entry = cache.StatEntry(path, AttributesFromFindData(found));
            const DWORD attributes = FileAttributes(entry.second);
            if (!CoversEntry(path, attributes))
                continue;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                pendingFolders.push_back(path);
            else
                CountFoundFile(cache, entry, *this, totals, owner);
        }
        return false;
    }
    if (pendingFolders.empty())
        return true;
    OpenPending(cache, totals, budget, owner);
    return false;
}

void ChurnOperation::OpenPending(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
{
    int spent = 0;
    while (!findHandle && !pendingFolders.empty() && spent < budget) {
        const wxString path = pendingFolders.front();
        pendingFolders.pop_front();
        ++spent;
        StatCache::Entry& entry = cache.StatEntry(path);
        const DWORD attributes = FileAttributes(entry.second);
        // Tested again here because an exclusion may have come after the path was queued.
        if (!Covers(path, attributes))
            continue;
        // Pending paths are not all folders: the root may be a file, and so may a first entry
        // queued below.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CountFoundFile(cache, entry, *this, totals, owner);
            continue;
        }
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path + L"\\*").wc_str(), &found);
        // A folder that cannot be listed is skipped.
        if (search == INVALID_HANDLE_VALUE)
            continue;
        findHandle = search;
        currentFolder = path;
        currentFolderExclusions.emplace(path);
        // FindFirstFileW has already delivered the first entry and FindNextFileW will not repeat
        // it. It is usually the dot entry; any other is queued here, or it would be lost.
        if (!IsDotEntry(found.cFileName)) {
            const wxString first = path + L"\\" + found.cFileName;
            cache.Stat(first, found);
            pendingFolders.push_back(first);
        }
    }
}

ChurnFile::ChurnFile(const wxString& path, int mode) : ChurnOperation(path, mode) {}

std::unique_ptr<ChurnOperation> ChurnFile::Copy() const
{
    return std::make_unique<ChurnFile>(root, mode);
}

bool ChurnFile::IsSameAs(const ChurnOperation& other) const
{
    return other.Kind() == ChurnFileKind && other.GetRoot() == root;
}

bool ChurnFile::Step(StatCache& cache, EstimateTotals& totals, int, ChurnOwner& owner)
{
    StatCacheLock guard(cache);
    StatCache::Entry& entry = cache.StatEntry(root);
    // A folder is counted by its walk, never as a file of its own.
    if (FileAttributes(entry.second) & FILE_ATTRIBUTE_DIRECTORY)
        return true;
    if (mode == ChurnAdd)
        CountFoundFile(cache, entry, *this, totals, owner);
    else if (entry.second.dwFileAttributes & StatCounted)
        Uncount(entry.second, totals);
    return true;
}

// position must come from the member, since the parameter is another set whose iterators cannot be
// compared with those of the member.
ChurnFilter::ChurnFilter(int mode, const PathSet& paths)
    : ChurnOperation(wxString(), mode), paths(paths), position(this->paths.begin())
{
}

std::unique_ptr<ChurnOperation> ChurnFilter::Copy() const
{
    return std::make_unique<ChurnFilter>(mode, paths);
}

bool ChurnFilter::IsSameAs(const ChurnOperation& other) const
{
    return other.Kind() == ChurnFilterKind && static_cast<const ChurnFilter&>(other).paths == paths;
}

void ChurnFilter::Cancel()
{
    mode = ChurnCancelled;
    position = paths.begin();
}

bool ChurnFilter::Step(StatCache& cache, EstimateTotals& totals, int budget, ChurnOwner& owner)
{
    StatCacheLock guard(cache);
    int spent = 0;
    for (; spent < budget && position != paths.end(); ++position, ++spent) {
        StatCache::Entry& entry = cache.StatEntry(*position);
        if (mode == ChurnAdd)
            CountFoundFile(cache, entry, *this, totals, owner);
        else if (entry.second.dwFileAttributes & StatCounted)
            Uncount(entry.second, totals);
    }
    // A list of 65 files with a budget of 65 returns false after the last file and true from the
    // next step, which spends nothing.
    return position == paths.end() && spent < budget;
}

void CountFoundFile(StatCache& cache, StatCache::Entry& entry, ChurnOperation& operation, EstimateTotals& totals,
                    ChurnOwner& owner)
{
    const wxString& path = entry.first;
    WIN32_FILE_ATTRIBUTE_DATA& record = entry.second;
    // The classification leaves its answer in the record, where the StatExcluded test below finds
    // it, so the return value is not needed.
    if (!(record.dwFileAttributes & StatClassified))
        owner.ClassifyFoundFile(path, record);
    if (record.dwFileAttributes & StatCounted)
        return;
    if (record.dwFileAttributes & StatExcluded) {
        owner.ExcludeFoundFile(path);
        PostToTopWindow(wxExclusionFoundEvent(path));
        return;
    }
    record.dwFileAttributes |= StatCounted;
    // Only a folder walk uncounts from its own list.
    if (operation.Kind() == ChurnFolderKind)
        operation.AddCounted(cache, entry);
    totals.AddTotals(1, RecordSize(record));
}
