// Changes from fanotify: one mark per file system that holds a watched
// folder (FAN_MARK_FILESYSTEM), events naming their directory by handle
// and the entry by name (FAN_REPORT_DFID_NAME). The directory handle is
// opened (open_by_handle_at, which needs CAP_DAC_READ_SEARCH) and its path
// read back; an event whose directory is gone by then cannot be named and
// is dropped (its directory's own deletion is logged). The daemon's own
// writes (its log) are never reported, nor are events in directories that
// neither lie in a watched folder nor hold one: the mark covers the whole
// file system, whose other writers must cost the daemon little.
#pragma once

#include "filter/change_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class FanotifySource : public ChangeSource {
public:
    // Null with the reason when the kernel or the process's rights do not
    // allow it.
    static std::unique_ptr<FanotifySource> Create(std::string& reason);
    ~FanotifySource() override;

    int Descriptor() const override { return descriptor; }
    void Watch(const std::vector<std::string>& folders,
               std::vector<std::pair<std::string, std::string>>& unwatched) override;
    void Read(std::vector<FileEvent>& events, bool& lost) override;

private:
    explicit FanotifySource(int descriptor) : descriptor(descriptor) {}

    struct Directory {
        std::string path; // empty when the handle cannot be opened
        bool watched = false; // at or below a watched folder
        bool holdsWatched = false; // a watched folder lies below it
    };
    // The directory of a handle, from the cache when it is there.
    const Directory& FindDirectory(const void* fsid, const void* handle);
    // The path lies in a watched folder or on the way to one.
    bool Concerns(const std::string& path) const;

    int descriptor;
    struct MarkedFileSystem {
        // An open folder of it, for open_by_handle_at and to remove the mark.
        int folder = -1;
        std::uint64_t mask = 0;
    };
    // By fsid.
    std::map<std::string, MarkedFileSystem> mountFolders;
    // The folders of the last Watch.
    std::vector<std::string> watchedFolders;
    // Directories by fsid and handle: opening a handle and reading its
    // path back for every event would cost the writers as much as the
    // daemon. Forgotten whole when a directory is renamed or deleted, or
    // the watched folders change.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    std::unordered_map<std::string, Directory, KeyHash, std::equal_to<>> directories;
};
