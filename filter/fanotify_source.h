// Changes from fanotify: one mark per file system that holds a watched
// folder (FAN_MARK_FILESYSTEM), events naming their directory by handle
// and the entry by name (FAN_REPORT_DFID_NAME). The directory handle is
// opened (open_by_handle_at, which needs CAP_DAC_READ_SEARCH) and its path
// read back; an event whose directory is gone by then cannot be named and
// is dropped (its directory's own deletion is logged). The daemon's own
// writes (its log) are never reported.
#pragma once

#include "filter/change_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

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
    // The path of a directory handle; empty when it cannot be opened.
    std::string DirectoryPath(const void* fsid, const void* handle);

    int descriptor;
    struct MarkedFileSystem {
        // An open folder of it, for open_by_handle_at and to remove the mark.
        int folder = -1;
        std::uint64_t mask = 0;
    };
    // By fsid.
    std::map<std::string, MarkedFileSystem> mountFolders;
    // Directory paths by fsid and handle: opening a handle and reading its
    // path back for every event would cost the writers as much as the
    // daemon. Forgotten whole when a directory is renamed or deleted.
    std::unordered_map<std::string, std::string> directoryPaths;
};
