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
// Thread-safety: every call is safe from any thread; the lock is
// re-entrant. Stat, GetEntryCount and GetEntry hand out records that the
// estimate worker changes: REQUIRES the lock held (Lock/Unlock, or
// StatCacheLock) for as long as the record is used. The records are
// numbered in the order they were made, so that a walk over all of them
// can stop and go on where it stood while others add records. In the
// selection model's lock order this lock comes first.
#pragma once

#include "stores/config/stat_machine.h"

#include <wx/string.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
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
    void Reset() override;
    // The path's record, read with GetFileAttributesExW when there is none.
    // REQUIRES: the lock held.
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path);
    // The path's record, made from what a folder listing found when there is none.
    // REQUIRES: the lock held.
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path, const WIN32_FIND_DATAW& findData);
    WIN32_FILE_ATTRIBUTE_DATA* Stat(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data);
    // The path's record, or null when there is none. REQUIRES: the lock held.
    WIN32_FILE_ATTRIBUTE_DATA* Find(const wxString& path);
    // Stat's entries: the path with its record, which stay where they are
    // until Reset. REQUIRES: the lock held.
    Entry& StatEntry(const wxString& path);
    Entry& StatEntry(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data);
    // Counts the Resets, so that a holder of entries can tell they are gone.
    std::uint64_t GetGeneration() const { return generation; }

    // The records in the order they were made. REQUIRES: the lock held.
    size_t GetEntryCount() const { return order.size(); }
    Entry& GetEntry(size_t index) { return *order[index]; }

    // The record without the estimate's bits, in a buffer of the calling
    // thread that the thread's next call on a StatCache overwrites.
    const WIN32_FILE_ATTRIBUTE_DATA& GetAttributes(const wxString& path) override;
    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path,
                                                   const WIN32_FILE_ATTRIBUTE_DATA& record) override;

    void Lock() override;
    void Unlock() override { mutex.unlock(); }
    // Gives the threads that wait for the lock a moment to take it before
    // the caller takes it again: a worker that takes it step after step
    // would otherwise keep it from them for seconds (a mutex is not fair).
    // REQUIRES: the lock not held by the caller.
    void LetWaitersIn() const;

private:
    using Records = std::unordered_map<wxString, WIN32_FILE_ATTRIBUTE_DATA>;
    // Records are spread over many maps, so that growing one (which
    // rehashes it under the lock) takes a small part of the time.
    static constexpr size_t ShardCount = 64;

    Records& Shard(const wxString& path) { return shards[std::hash<wxString>()(path) % ShardCount]; }

    std::recursive_mutex mutex;
    // Threads in Lock that do not have the lock yet.
    std::atomic<int> waiting = 0;
    // Guarded by mutex. Elements of an unordered_map keep their address
    // while others are added; order holds them in the order they were made
    // (a deque: growing it copies nothing).
    std::array<Records, ShardCount> shards;
    std::deque<Entry*> order;
    std::uint64_t generation = 0;
};

// Holds the cache's lock for a scope.
class StatCacheLock {
public:
    explicit StatCacheLock(StatCache& cache) : cache(cache) { cache.Lock(); }
    ~StatCacheLock() { cache.Unlock(); }
    StatCacheLock(const StatCacheLock&) = delete;
    StatCacheLock& operator=(const StatCacheLock&) = delete;

private:
    StatCache& cache;
};
