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
