/*
 * Walks the request's ranges once, forwards on even passes and backwards on odd ones, and narrows
 * each to the files the pass wants.
 */
#include "service/agents/restore_pass.h"

#include <algorithm>

RestorePass::RestorePass(RestoresDb& restores, std::int64_t restoreId, const TakenRestore& taken, int number,
                         std::vector<std::int64_t> undone)
    : restores(restores), restoreId(restoreId), taken(taken), first(number == 0), reversed(number % 2 == 1),
      undone(std::move(undone))
{
    // AsksFor searches these ids by halves, which needs them ascending.
    std::sort(this->undone.begin(), this->undone.end());
}

bool RestorePass::NextRange(std::vector<RestoreFile>& files)
{
    files.clear();
    // Ranges with nothing to ask for are passed over, because an empty result means the pass has
    // ended.
    while (files.empty() && rangesRead < taken.ranges.size()) {
        // Of three ranges, a reversed pass reads 2, 1, 0.
        const std::size_t range = reversed ? taken.ranges.size() - 1 - rangesRead : rangesRead;
        ++rangesRead;
        if (!restores.ReadRestoreRange(restoreId, taken, range, files))
            return false;
        std::erase_if(files, [this](const RestoreFile& file) { return !AsksFor(file); });
        if (reversed)
            std::reverse(files.begin(), files.end());
    }
    return true;
}

bool RestorePass::AsksFor(const RestoreFile& file) const
{
    if (first)
        return !file.done;
    return std::binary_search(undone.begin(), undone.end(), file.rowId);
}
