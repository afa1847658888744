#include "runtime/text/name_key_set.h"

#include "runtime/text/name_key.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Names that differ only in a case, a unit past U+FFFF, a lone surrogate
// or a unit no file name holds: each stays a name of its own.
TEST(NameKeySetTest, EachNameIsHeldOnceAndFoundAsItIs)
{
    const std::vector<wxString> names = {
        wxString(L"C:\\a\\b.txt"),
        wxString(L"C:\\A\\b.txt"),
        wxString(L"C:\\\u00e9t\u00e9"),
        wxString(L"C:\\\U0001F600"),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0xD800)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0x7FFFFFFF)}),
        wxString(),
    };
    NameKeySet set;
    for (const wxString& name : names)
        EXPECT_TRUE(set.insert(name)) << name;
    for (const wxString& name : names)
        EXPECT_FALSE(set.insert(name)) << name;
    ASSERT_EQ(set.size(), names.size());
    std::set<wxString> read;
    for (const std::string_view& key : set)
        read.insert(NameOfKey(key));
    EXPECT_EQ(read, std::set<wxString>(names.begin(), names.end()));
    EXPECT_FALSE(set.count(L"C:\\a\\B.txt"));

    // Entries keep their place when the set moves and others leave.
    const std::string_view* entry = &*set.find(names[2]);
    NameKeySet moved;
    moved = std::move(set);
    EXPECT_EQ(moved.erase(names[0]), 1u);
    EXPECT_EQ(moved.erase(names[0]), 0u);
    EXPECT_EQ(&*moved.find(names[2]), entry);
    EXPECT_EQ(NameOfKey(*entry), names[2]);
    // So do their numbers, which an erased name keeps from others.
    EXPECT_EQ(moved.find(names[2]).Number(), 2u);
    EXPECT_EQ(moved.findKey(LookupNameKey(names.back())).Number(), names.size() - 1);
    EXPECT_EQ(moved.NumberCount(), names.size());
    EXPECT_FALSE(moved.count(names[0]));
    EXPECT_EQ(moved.size(), names.size() - 1);
    // The names left, in the order they came.
    std::vector<wxString> left;
    for (const std::string_view& key : moved)
        left.push_back(NameOfKey(key));
    EXPECT_EQ(left, std::vector<wxString>(names.begin() + 1, names.end()));
}

// A run's set holds hundreds of thousands of names: the index grows many
// times and its slots' hash bits meet; a name is found only by its bytes.
TEST(NameKeySetTest, ManyNamesAreFoundAndNearMissesAreNot)
{
    constexpr int kCount = 100000;
    const auto name = [](int number, const wchar_t* suffix) {
        return wxString::Format(L"C:\\folder %d\\file %d%s", number % 97, number, suffix);
    };
    NameKeySet set;
    for (int number = 0; number < kCount; ++number)
        ASSERT_TRUE(set.insert(name(number, L".txt"))) << number;
    ASSERT_EQ(set.size(), std::size_t(kCount));
    for (int number = 0; number < kCount; number += 2)
        ASSERT_EQ(set.erase(name(number, L".txt")), 1u) << number;
    for (int number = 0; number < kCount; ++number) {
        EXPECT_EQ(set.count(name(number, L".txt")), std::size_t(number % 2)) << number;
        EXPECT_FALSE(set.count(name(number, L".tx"))) << number;
        EXPECT_FALSE(set.count(name(number + kCount, L".txt"))) << number;
    }
    EXPECT_EQ(set.size(), std::size_t(kCount / 2));
    int walked = 0;
    for (const std::string_view& key : set)
        EXPECT_EQ(NameOfKey(key), name(2 * walked++ + 1, L".txt"));
    EXPECT_EQ(walked, kCount / 2);
}

} // namespace
