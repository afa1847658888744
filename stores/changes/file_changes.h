// What the change journal says about one file since a time: the record the
// reader answers (ChangesDb::GetFileChanges) and the replay of the file's
// operations, in ascending time order, that builds it.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <set>

enum FileChangeKind : std::int32_t {
    ChangeUnknown = 0, // the journal cannot describe the change: send the whole file
    Removed = 1,       // renamed or deleted
    Recreated = 2,     // created again after a rename or delete
    BlockChanges = 3,  // only writes and truncations: size and blocks describe it
};

constexpr std::int64_t kChangeBlockSize = 4096;

// A file whose changed blocks would be more than this many (4 GiB) is
// described as ChangeUnknown: a patch would gain nothing over the whole
// file, and one extending truncation of a large file would otherwise fill
// the set with millions of entries.
constexpr std::int64_t kMaxChangedBlocks = 1048576;

struct FileChanges {
    FileChangeKind kind = BlockChanges;
    // Size in bytes after the operations; -1 when unknown.
    std::int64_t size = -1;
    // Block n covers bytes n * 4096 to n * 4096 + 4095.
    std::set<std::int64_t> blocks;

    // Replays one operation (a FilterOpType with its start and end).
    void Apply(std::int32_t type, std::int64_t start, std::int64_t end);

private:
    void AddBlocks(std::int64_t first, std::int64_t last);
    void BecomeUnknown();
};
