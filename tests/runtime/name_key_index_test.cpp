/*
 * Checks an index that maps keys to entry numbers and asks its caller for the key behind a number.
 * The keys stay in one vector that the lambda reads, so it must outlive the lookups. The test
 * inserts every entry, erases a third of them, looks all of them up and puts the erased ones back.
 */
#include "runtime/text/name_key_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Entries erased among others in the same probe runs, then added again:
// every entry left is found, none erased is, whatever the table's growth.
TEST(NameKeyIndexTest, EntriesLeftAreFoundAfterErasuresAmongThem)
{
    std::vector<std::string> keys;
    for (int number = 0; number < 3000; ++number)
        keys.push_back("C:\\folder\\" + std::to_string(number));
    const auto keyOf = [&keys](std::uint32_t entry) { return std::string_view(keys[entry]); };
    NameKeyIndex index;
    for (std::uint32_t entry = 0; entry < keys.size(); ++entry)
        index.Insert(keys[entry], entry);
    for (std::uint32_t entry = 0; entry < keys.size(); entry += 3)
        EXPECT_EQ(index.Erase(keys[entry], keyOf), entry);
    // Erasing a key twice finds nothing the second time. The entries 0, 3 up to 2997 are gone,
    // 1000 of 3000, so 2000 stay.
    EXPECT_EQ(index.Erase(keys[0], keyOf), NameKeyIndex::kNone);
    EXPECT_EQ(index.size(), 2000u);
    for (std::uint32_t entry = 0; entry < keys.size(); ++entry)
        EXPECT_EQ(index.Find(keys[entry], keyOf), entry % 3 == 0 ? NameKeyIndex::kNone : entry) << keys[entry];

    for (std::uint32_t entry = 0; entry < keys.size(); entry += 3)
        index.Insert(keys[entry], entry);
    for (std::uint32_t entry = 0; entry < keys.size(); ++entry)
        EXPECT_EQ(index.Find(keys[entry], keyOf), entry) << keys[entry];
    EXPECT_EQ(index.Find("C:\\folder", keyOf), NameKeyIndex::kNone);
}

} // namespace
