// FileToSetsMap: a backup run's paths, each as its entry in the run's file
// set, with the indexes (into the configuration's set list) of the sets
// that include it, for simple.map (simple_map.h). A large first backup
// maps every path it holds; an ordered map with a vector per path took
// about 110 bytes a path, so the map keeps one link of 16 bytes per path
// and set as they come, and puts them in order only when they are read.
//
// Thread-safety: none; a map belongs to the backup run's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

class FileToSetsMap {
public:
    // Adds the set to the path's sets unless it is there.
    // REQUIRES: path is an entry of the run's file set, which outlives the
    // map.
    void Add(const std::string_view& path, std::uint16_t setIndex);

    // Each path once, in KeyUtf16Order (backup_file_list.h), with its set
    // indexes, each once, in the order they were added.
    void ForEach(const std::function<void(const std::string_view& path,
                                          const std::vector<std::uint16_t>& setIndexes)>& visit);

    bool empty() const { return links.empty(); }

private:
    struct Link {
        const std::string_view* path;
        std::uint16_t setIndex;
    };

    // Blocks that never move: a vector's growth would hold the links twice
    // over while it copies them.
    std::deque<Link> links;
};
