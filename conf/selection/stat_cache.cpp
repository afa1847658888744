/*
 * Keeps a path's attributes from its first lookup or first supplied record until Reset. Stat and
 * Find return pointers to the live records and take no lock; GetAttributes and PutAttributes hold
 * the mutex while they copy the record, without its estimate bits, for the caller.
 */
#include "conf/selection/stat_cache.h"

namespace {

// The only information level GetFileAttributesExW knows.
constexpr int GetFileExInfoStandard = 0;

WIN32_FILE_ATTRIBUTE_DATA& FileLayerView(const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    // One view per thread: the next call on the same thread overwrites what an earlier reference
    // shows.
    thread_local WIN32_FILE_ATTRIBUTE_DATA view;
    view = record;
    view.dwFileAttributes &= ~StatEstimateBits;
    return view;
}

} // namespace

void StatCache::Reset()
{
    std::lock_guard guard(mutex);
    order.clear();
    records.clear();
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path)
{
    if (WIN32_FILE_ATTRIBUTE_DATA* found = Find(path))
        return found;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A failed query is cached too, as an all-zero record, so the path is not queried again before
    // Reset.
    if (!GetFileAttributesExW(path.wc_str(), GetFileExInfoStandard, &data))
        data = WIN32_FILE_ATTRIBUTE_DATA{};
    return Stat(path, data);
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path, const WIN32_FIND_DATAW& findData)
{
    return Stat(path, AttributesFromFindData(findData));
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Stat(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    const auto [entry, made] = records.try_emplace(path, data);
    // Only a new path is appended, so order lists none twice.
    if (made)
        order.push_back(&*entry);
    return &entry->second;
}

WIN32_FILE_ATTRIBUTE_DATA* StatCache::Find(const wxString& path)
{
    const auto found = records.find(path);
    return found == records.end() ? nullptr : &found->second;
}

const WIN32_FILE_ATTRIBUTE_DATA& StatCache::GetAttributes(const wxString& path)
{
    std::lock_guard guard(mutex);
    return FileLayerView(*Stat(path));
}

const WIN32_FILE_ATTRIBUTE_DATA& StatCache::PutAttributes(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    std::lock_guard guard(mutex);
    // For a path already cached this gives the earlier record, not the one passed in.
    return FileLayerView(*Stat(path, record));
}
