#include "stores/selection/path_tree_cache.h"

PathTreeCache::PathTreeCache(Builder builder) : builder(std::move(builder)) {}

std::shared_ptr<const PathSelectionTree> PathTreeCache::Get(bool rebuild, bool noBuild)
{
    std::shared_ptr<const PathSelectionTree> found;
    {
        std::lock_guard<std::mutex> guard(lock);
        found = tree;
    }
    if (!rebuild && (found || noBuild))
        return found;
    // Built outside the lock: a slow build must not hold up readers.
    std::shared_ptr<const PathSelectionTree> built(builder());
    std::lock_guard<std::mutex> guard(lock);
    tree = built;
    return built;
}
