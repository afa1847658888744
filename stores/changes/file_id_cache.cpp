/*
 * Keeps one map from path to id for the whole process, guarded by its own mutex. Each public
 * function holds the mutex until it returns, so lookups, additions and removals from several
 * threads never overlap.
 */
#include "stores/changes/file_id_cache.h"

#include <mutex>
#include <map>

namespace {

struct FileIdCache {
    std::mutex mutex;
    std::map<wxString, std::int64_t> ids;
};

FileIdCache& Cache()
{
    // A local static is initialised once, even when several threads make the first call together.
    static FileIdCache cache;
    return cache;
}

} // namespace

std::int64_t FindCachedFileId(const wxString& path)
{
    FileIdCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.ids.find(path);
    return found == cache.ids.end() ? -1 : found->second;
}

void CacheFileId(const wxString& path, std::int64_t id)
{
    FileIdCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.ids[path] = id;
}

void ForgetCachedFileId(const wxString& path)
{
    FileIdCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.ids.erase(path);
}

void ClearFileIdCache()
{
    FileIdCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.ids.clear();
}
