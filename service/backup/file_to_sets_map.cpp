#include "service/backup/file_to_sets_map.h"

#include "service/backup/backup_file_list.h"

#include <algorithm>

void FileToSetsMap::Add(const std::string_view& path, std::uint16_t setIndex)
{
    // A path's sets come one after another as its sets are matched; the
    // same path met again later (a changed file the scan cache lists too)
    // is left for ForEach to merge.
    for (auto link = links.rbegin(); link != links.rend() && link->path == &path; ++link)
        if (link->setIndex == setIndex)
            return;
    links.push_back({&path, setIndex});
}

void FileToSetsMap::ForEach(
    const std::function<void(const std::string_view& path, const std::vector<std::uint16_t>& setIndexes)>& visit)
{
    const auto byPath = [](const Link& left, const Link& right) { return KeyUtf16Order()(left.path, right.path); };
    // Stable: each path's sets keep the order they were added in. The
    // scan cache yields paths mostly in order, so most runs skip the sort.
    if (!std::is_sorted(links.begin(), links.end(), byPath))
        std::stable_sort(links.begin(), links.end(), byPath);
    std::vector<std::uint16_t> setIndexes;
    for (auto link = links.begin(); link != links.end();) {
        const std::string_view* path = link->path;
        setIndexes.clear();
        for (; link != links.end() && link->path == path; ++link)
            if (std::find(setIndexes.begin(), setIndexes.end(), link->setIndex) == setIndexes.end())
                setIndexes.push_back(link->setIndex);
        visit(*path, setIndexes);
    }
}
