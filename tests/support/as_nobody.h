// Work done as the unprivileged user "nobody": on a thread of its own whose
// effective user and supplementary groups are nobody's. The raw system
// calls change that thread only, so the test itself stays root.
// REQUIRES: root.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline constexpr uid_t Nobody = 65534;

inline void AsNobody(const std::vector<gid_t>& groups, const std::function<void()>& work)
{
    std::thread([&] {
        ASSERT_EQ(syscall(SYS_setgroups, groups.size(), groups.data()), 0);
        ASSERT_EQ(syscall(SYS_setresuid, -1, Nobody, -1), 0);
        work();
    }).join();
}

// The calling thread as nobody (with the supplementary groups given, none
// by default) until the object goes: for work that must run on a given
// thread, such as the GUI's.
class ThreadAsNobody {
public:
    explicit ThreadAsNobody(const std::vector<gid_t>& nobodysGroups = {})
    {
        const int count = getgroups(0, nullptr);
        groups.resize(size_t(count > 0 ? count : 0));
        if (count > 0)
            getgroups(count, groups.data());
        EXPECT_EQ(syscall(SYS_setgroups, nobodysGroups.size(), nobodysGroups.data()), 0);
        EXPECT_EQ(syscall(SYS_setresuid, -1, Nobody, -1), 0);
    }
    ~ThreadAsNobody()
    {
        EXPECT_EQ(syscall(SYS_setresuid, -1, 0, -1), 0);
        EXPECT_EQ(syscall(SYS_setgroups, groups.size(), groups.data()), 0);
    }
    ThreadAsNobody(const ThreadAsNobody&) = delete;
    ThreadAsNobody& operator=(const ThreadAsNobody&) = delete;

private:
    std::vector<gid_t> groups;
};
