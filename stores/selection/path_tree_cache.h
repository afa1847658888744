// A lazily built, shared selection tree: the always-excluded list and the
// graylist are each kept in one for the whole process.
//
// Thread-safety: Get may be called from any thread. The lock guards only
// the exchange of the tree pointer; building runs outside it, so two
// threads may build at once and the later store wins. A caller keeps the
// tree it got for as long as it reads it; a rebuilt tree replaces the
// cached one, and the old one is freed when its last holder lets it go.
#pragma once

#include "stores/selection/path_selection_tree.h"

#include <functional>
#include <memory>
#include <mutex>

class PathTreeCache {
public:
    using Builder = std::function<std::unique_ptr<PathSelectionTree>()>;

    explicit PathTreeCache(Builder builder);
    PathTreeCache(const PathTreeCache&) = delete;
    PathTreeCache& operator=(const PathTreeCache&) = delete;

    // The cached tree; built when there is none (unless noBuild) or when
    // rebuild is set. None only with noBuild on an empty cache.
    std::shared_ptr<const PathSelectionTree> Get(bool rebuild, bool noBuild);

private:
    const Builder builder;
    std::mutex lock;
    std::shared_ptr<const PathSelectionTree> tree;
};
