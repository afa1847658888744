// The lists the service hands the daemon are read up to a bound: a list
// file beyond 16 MiB is refused, one at the bound is read.
#include "filter/watch_lists.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

TEST(WatchListsTest, AListBeyondTheBoundIsRefused)
{
    TestRoot root;
    constexpr std::size_t kBound = 16 * 1024 * 1024;
    WatchLists lists;
    for (const auto& [size, loads] : {std::pair{kBound, true}, std::pair{kBound + 1, false}}) {
        root.WriteFile("list", std::string(size, '\n'));
        std::string reason;
        EXPECT_EQ(lists.Load(L"C:\\list", false, reason), loads) << size;
        EXPECT_EQ(reason, loads ? "" : "too large") << size;
    }
}
