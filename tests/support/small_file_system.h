// A full disk for a test: a tmpfs of a given size, mounted over a folder in
// a mount namespace of the test process's own, so that the processes the
// test starts afterwards see it and nothing else on the machine does. The
// folder's entries are copied onto it. REQUIRES: root, mount namespaces.
#pragma once

#include "tests/support/mount_namespace.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

class SmallFileSystem {
public:
    // False where this process may not.
    bool Mount(const std::string& folder, const std::string& size)
    {
        const std::filesystem::path keep = folder + ".kept";
        std::error_code error;
        std::filesystem::rename(folder, keep, error);
        std::filesystem::create_directory(folder, error);
        mounted = !error && EnterOwnMountNamespace() &&
                  mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
        if (mounted) {
            this->folder = folder;
            std::filesystem::copy(keep, folder, std::filesystem::copy_options::recursive, error);
            mounted = !error;
        }
        return mounted;
    }

    // Takes every byte of room that is left; the filler stays until the
    // test removes it.
    bool Fill() const
    {
        const int file = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return false;
        const std::string block(65536, '\0');
        while (write(file, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        close(file);
        return full;
    }

    void Unmount()
    {
        if (mounted && umount(folder.c_str()) != 0)
            umount2(folder.c_str(), MNT_DETACH);
        mounted = false;
    }

    ~SmallFileSystem() { Unmount(); }

    static constexpr const char* kSkipReason =
        "cannot mount a file system of this process's own here (root and mount namespaces needed)";

private:
    std::string folder;
    bool mounted = false;
};
