// The configuration utility's one cache of file attributes: each path is
// read from the disk at most once per process, by whichever of the size
// estimate, the set evaluation, the lists and the shell tree asks first.
// The application object owns it; the selection model and the estimate
// are handed it.
//
// A record has the layout of WIN32_FILE_ATTRIBUTE_DATA. The file layer
// never sets bits 29 to 31 of the attribute word, so the size estimate
// keeps its classification of the file there (StatClassified,
// StatExcluded, StatCounted). A path that cannot be read is cached with a
// zeroed record. An existing record is never replaced; records are only
// dropped all at once (Reset), so a pointer to one stays valid until then.
//
// Through the StatMachine interface (the set scans, rule evaluation)
// callers get a copy of the record without the estimate's bits, so a
// record the estimate classified still reads as the file layer gave it.
//
// Thread-safety: every call is safe from any thread. The lock is not
// re-entrant: every call that reads or adds records (Stat, Find, the
// entries, and the StatMachine's GetAttributes and PutAttributes, which a
// walk brackets with Lock and Unlock) REQUIRES it held, through Lock/Unlock
// or a StatCacheLock, for as long as the record is used; only Reset takes
// it itself. The records are numbered in the order they were made, so that
// a walk over all of them can stop and go on where it stood while others
// add records. In the selection model's lock order this lock comes first.
#pragma once

#include "runtime/threads/mutex.h"
#include "stores/config/stat_machine.h"

#include <wx/string.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <unordered_map>

// The estimate's bits of the attribute word.
constexpr DWORD StatClassified = 0x20000000; // the exclusion test has run
constexpr DWORD StatExcluded = 0x40000000;   // an active exclusion set claims the file
constexpr DWORD StatCounted = 0x80000000;    // the file is in the estimate's totals
constexpr DWORD StatEstimateBits = StatClassified | StatExcluded | StatCounted;

// The record's size as one 64-bit value.
inline std::int64_t RecordSize(const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    return std::int64_t((std::uint64_t(record.nFileSizeHigh) << 32) | record.nFileSizeLow);
}

class StatCache : public StatMachine {
public:
    using Entry = std::pair<const wxString, WIN32_FILE_ATTRIBUTE_DATA>;

    StatCache() = default;

    // Drops every record.
    void Reset() override EXCLUDES(mutex);
    // The path's record, read with GetFileAttributesExW when there is none.
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path) REQUIRES(mutex);
    // The path's record, made from what a folder listing found when there is none.
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path, const WIN32_FIND_DATAW& findData) REQUIRES(mutex);
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data) REQUIRES(mutex);
    // The path's record, or null when there is none.
    WIN32_FILE_ATTRIBUTE_DATA* Find(const wxString& path) REQUIRES(mutex);
    // Stat's entries: the path with its record, which stay where they are
    // until Reset.
    Entry& StatEntry(const wxString& path) REQUIRES(mutex);
    Entry& StatEntry(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data) REQUIRES(mutex);
    // Counts the Resets, so that a holder of entries can tell they are gone.
    std::uint64_t GetGeneration() const REQUIRES(mutex) { return generation; }

    // The records in the order they were made.
    size_t GetEntryCount() const REQUIRES(mutex) { return order.size(); }
    Entry& GetEntry(size_t index) REQUIRES(mutex) { return *order[index]; }

    // The record without the estimate's bits, in a buffer of the calling
    // thread that the thread's next call on a StatCache overwrites.
    const WIN32_FILE_ATTRIBUTE_DATA& GetAttributes(const wxString& path) override REQUIRES(mutex);
    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& record)
        override REQUIRES(mutex);

    void Lock() override ACQUIRE(mutex);
    void Unlock() override RELEASE(mutex) { mutex.unlock(); }
    // Gives the threads that wait for the lock a moment to take it before
    // the caller takes it again: a worker that takes it step after step
    // would otherwise keep it from them for seconds (a mutex is not fair).
    void LetWaitersIn() const EXCLUDES(mutex);

    // Public only so that the callers' annotations can name it
    // (REQUIRES(cache.mutex)); taken through Lock or StatCacheLock.
    mutable Mutex mutex;

private:
    using Records = std::unordered_map<wxString, WIN32_FILE_ATTRIBUTE_DATA>;
    // Records are spread over many maps, so that growing one (which
    // rehashes it under the lock) takes a small part of the time.
    static constexpr size_t ShardCount = 64;

    Records& Shard(const wxString& path) REQUIRES(mutex) { return shards[std::hash<wxString>()(path) % ShardCount]; }

    // Threads in Lock that do not have the lock yet.
    std::atomic<int> waiting = 0;
    // Elements of an unordered_map keep their address while others are
    // added; order holds them in the order they were made (a deque: growing
    // it copies nothing).
    std::array<Records, ShardCount> shards GUARDED_BY(mutex);
    std::deque<Entry*> order GUARDED_BY(mutex);
    std::uint64_t generation GUARDED_BY(mutex) = 0;
};

// Holds the cache's lock for a scope.
class SCOPED_CAPABILITY StatCacheLock {
public:
    explicit StatCacheLock(StatCache& cache) ACQUIRE(cache.mutex) : cache(cache) { cache.Lock(); }
    ~StatCacheLock() RELEASE() { cache.Unlock(); }
    StatCacheLock(const StatCacheLock&) = delete;
    StatCacheLock& operator=(const StatCacheLock&) = delete;

private:
    StatCache& cache;
};
