/*
 * Folds a file's journal operations, one Apply call at a time, into a kind, a size and a set of
 * changed blocks. Writes and truncations count only while the kind is BlockChanges. Removal,
 * recreation and the unknown state drop the blocks, because these no longer describe the file.
 */
#include "stores/changes/file_changes.h"

#include "stores/changes/filter_op_type.h"

#include <limits>

void FileChanges::Apply(std::int32_t type, std::int64_t start, std::int64_t end)
{
    switch (type) {
    case OpWrite:
        if (kind != BlockChanges)
            return;
        // A write of length 0 at a block boundary marks nothing; inside a
        // block it marks that block (the division truncates toward zero).
        if (end != std::numeric_limits<std::int64_t>::min())
            AddBlocks(start / kChangeBlockSize, (end - 1) / kChangeBlockSize);
        // The kind is tested again because AddBlocks may just have given up on the blocks. An
        // unknown size stays unknown until a truncation sets it, and a write can only raise a
        // known one.
        if (kind == BlockChanges && size != -1 && end > size)
            size = end;
        return;
    case OpTruncate:
        if (kind != BlockChanges)
            return;
        size = end;
        // Shrinking to 5000 keeps the blocks up to 5000 / 4096 = 1 and drops later ones; growing
        // from 5000 to 10000 marks blocks 1 and 2.
        if (end <= start)
            blocks.erase(blocks.upper_bound(end / kChangeBlockSize), blocks.end());
        else
            AddBlocks(start / kChangeBlockSize, end / kChangeBlockSize);
        return;
    case OpRename:
    case OpDelete:
        kind = Removed;
        size = -1;
        blocks.clear();
        return;
    case OpCreate:
    case OpCreateDirectory:
        if (kind == Removed || kind == Recreated)
            kind = Recreated;
        else
            BecomeUnknown();
        return;
    default:
        BecomeUnknown();
        return;
    }
}

void FileChanges::AddBlocks(std::int64_t first, std::int64_t last)
{
    if (last < first)
        return;
    // Both are byte values divided by 4096, so the difference cannot overflow.
    if (last - first >= kMaxChangedBlocks) {
        BecomeUnknown();
        return;
    }
    for (std::int64_t block = first; block <= last; ++block)
        blocks.insert(block);
    // Blocks add up over several calls, so the total needs its own check after the insertions.
    if (std::int64_t(blocks.size()) > kMaxChangedBlocks)
        BecomeUnknown();
}

void FileChanges::BecomeUnknown()
{
    kind = ChangeUnknown;
    size = -1;
    blocks.clear();
}
