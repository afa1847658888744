/*
 * Keeps one attribute record per path and hands out pointers and references to it. Every call that
 * may add a record ends in the StatEntry that takes data, the one place that inserts, so the
 * shards and the creation order stay in step. The caller holds the lock across the call and its
 * use of the result; GetAttributes and PutAttributes return a stripped copy instead of the record.
 */
#include "conf/model/stat_cache.h"

#include <chrono>
#include <thread>

namespace {

// The only information level GetFileAttributesExW knows.
constexpr int GetFileExInfoStandard = 0;

WIN32_FILE_ATTRIBUTE_DATA& FileLayerView(const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    // Each thread has its own buffer, but only one: comparing the references from two calls on the
    // same thread compares the buffer with itself.
    thread_local WIN32_FILE_ATTRIBUTE_DATA view;
    view = record;
    view.dwFileAttributes &= ~StatEstimateBits;
    return view;
}

} // namespace

void StatCache::Reset()
{
    MutexLock guard(mutex);
    order.clear();
    for (Records& records : shards)
        records.clear();
    ++generation;
}

void StatCache::Lock()
{
    ++waiting;
    mutex.lock();
    --waiting;
}

void StatCache::LetWaitersIn() const
{
    // One short pause: time enough for a waiter that runs to take the lock,
    // and no waiting for one that a busy machine has not run yet (it gets
    // its chance after the next step).
    if (waiting > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path)
{
    return &StatEntry(path).second;
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path, const WIN32_FIND_DATAW& findData)
{
    return &StatEntry(path, AttributesFromFindData(findData)).second;
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return &StatEntry(path, data).second;
}

StatCache::Entry& StatCache::StatEntry(const wxString& path)
{
    Records& records = Shard(path);
    if (const auto found = records.find(path); found != records.end())
        return *found;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.wc_str(), GetFileExInfoStandard, &data))
        data = WIN32_FILE_ATTRIBUTE_DATA{};
    return StatEntry(path, data);
}

StatCache::Entry& StatCache::StatEntry(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    // try_emplace ignores data when the path is known, so a later listing or PutAttributes cannot
    // wipe the estimate's bits. made is then false, and order gets no second pointer to the entry.
    const auto [entry, made] = Shard(path).try_emplace(path, data);
    if (made)
        order.push_back(&*entry);
    return *entry;
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Find(const wxString& path)
{
    Records& records = Shard(path);
    const auto found = records.find(path);
    return found == records.end() ? nullptr : &found->second;
}

const WIN32_FILE_ATTRIBUTE_DATA& StatCache::GetAttributes(const wxString& path)
{
    return FileLayerView(*Stat(path));
}

const WIN32_FILE_ATTRIBUTE_DATA& StatCache::PutAttributes(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    return FileLayerView(*Stat(path, record));
}
