// Changes from recursive inotify, where fanotify cannot watch: one watch
// per folder, added for every folder below a watched one (not crossing
// into other file systems) and for each folder as it appears; a folder
// that appears is looked through, and what it already holds is reported as
// created. A rename is paired through its cookie within one read. Running
// out of watches loses events, which is reported as such.
#pragma once

#include "filter/change_source.h"

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

class InotifySource : public ChangeSource {
public:
    static std::unique_ptr<InotifySource> Create(std::string& reason);
    ~InotifySource() override;

    int Descriptor() const override { return descriptor; }
    void Watch(const std::vector<std::string>& folders,
               std::vector<std::pair<std::string, std::string>>& unwatched) override;
    void Read(std::vector<FileEvent>& events, bool& lost) override;

private:
    explicit InotifySource(int descriptor) : descriptor(descriptor) {}
    // Watches the folder and every folder below it on the same file
    // system; with found, reports what they hold as created. False when a
    // watch could not be added.
    bool AddTree(const std::string& folder, dev_t device, std::vector<FileEvent>* found);
    void RemoveTree(const std::string& folder);
    void MoveTree(const std::string& from, const std::string& to);

    int descriptor;
    std::map<int, std::string> folders; // by watch
    bool outOfWatches = false;
};
