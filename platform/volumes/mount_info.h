// The kernel's mount table of this process (/proc/self/mountinfo), parsed.
//
// A pure function over the text, so that tests can feed fixtures; the
// volume table (volume_table.h) turns the entries into volumes.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    int id = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // the folder of the file system mounted here ("/" for its root)
    std::string mountPoint; // absolute
    std::string fileSystem; // type, "ext4", "fuse.sshfs"
    std::string source;     // "/dev/sda1", "server:/export"
};

// One entry per well-formed line, in the order of the text; malformed lines
// are passed over. Octal escapes (\040 for a blank, \134 for a backslash)
// in the root, the mount point and the source are decoded.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
