// The files that are no files: a pipe, a character device (/dev/null's
// numbers) and a listening local socket, made in a folder for tests of
// what the backup must never open. REQUIRES: root (the device node).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

class SpecialFiles {
public:
    // Makes folder/pipe, folder/device and folder/socket.
    explicit SpecialFiles(const std::string& folder)
    {
        EXPECT_EQ(mkfifo((folder + "/pipe").c_str(), 0666), 0);
        EXPECT_EQ(mknod((folder + "/device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (folder + "/socket").copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~SpecialFiles() { close(listener); }
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;

    static constexpr const char* kNames[] = {"pipe", "device", "socket"};

private:
    int listener = -1;
};
