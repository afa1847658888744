#include "stores/state/history_details.h"

#include "runtime/text/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Names a run may hold, and units no file name holds: each keeps a detail
// of its own, comes back unchanged, and the details keep the names' order.
TEST(HistoryDetailsTest, EveryNameKeepsItsOwnDetailInTheNamesOrder)
{
    const std::vector<wxString> names = {
        wxString(L"C:\\a"),
        wxString(L"C:\\a\\b.txt"),
        wxString(L"C:\\\u00e9t\u00e9"),
        wxString(L"C:\\\u07ff\u0800"),
        wxString(L"C:\\\uf03a"), // an escaped ':'
        wxString(L"C:\\\uffff"),
        wxString(L"C:\\\U0001F600"),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0xD800)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0xDFFF)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0x110000)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0x3FFFFFF)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0x4000000)}),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0x7FFFFFFF)}),
    };
    HistoryDetails details;
    for (std::size_t index = 0; index < names.size(); ++index)
        details[names[index]].fileSize = std::int64_t(index);

    ASSERT_EQ(details.size(), names.size());
    std::vector<wxString> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<wxString> saved;
    for (const HistoryDetails::Entry* entry : details.InNameOrder()) {
        saved.push_back(NameOfKey(entry->key));
        EXPECT_EQ(names[std::size_t(entry->detail.fileSize)], saved.back());
    }
    EXPECT_EQ(saved, sorted);
    for (const wxString& name : names)
        EXPECT_TRUE(details.contains(name)) << name;
    EXPECT_FALSE(details.contains(L"C:\\A"));
}

wxString NameOf(const char* folder, int number)
{
    return wxString::Format(L"C:\\%s\\%d", folder, number);
}

// As in a run: the preparation erases vanished files' details while the
// reconciliation's and the sender's look-ups go on. A detail found stays
// where it is, and the saved walk holds exactly the names left.
TEST(HistoryDetailsTest, DetailsFoundStayWhileOthersComeAndGo)
{
    HistoryDetails details;
    std::vector<HistoryFileDetail*> kept;
    for (int number = 0; number < 100; ++number)
        kept.push_back(&details[NameOf("kept", number)]);
    std::thread adding([&details] {
        for (int number = 0; number < 20000; ++number)
            details[NameOf("added", number)].fileSize = number;
    });
    std::thread erasing([&details] {
        for (int number = 0; number < 20000; ++number) {
            details[NameOf("gone", number)];
            details.erase(NameOf("gone", number));
        }
    });
    for (int round = 0; round < 200; ++round)
        for (int number = 0; number < 100; ++number) {
            ASSERT_EQ(details.find(NameOf("kept", number)), kept[std::size_t(number)]);
            ++kept[std::size_t(number)]->mtime;
        }
    adding.join();
    erasing.join();

    const std::vector<const HistoryDetails::Entry*> saved = details.InNameOrder();
    ASSERT_EQ(saved.size(), 20100u);
    EXPECT_EQ(details.size(), saved.size());
    for (std::size_t index = 1; index < saved.size(); ++index)
        EXPECT_LT(saved[index - 1]->key, saved[index]->key);
    for (int number = 0; number < 20000; number += 999) {
        EXPECT_EQ(details.at(NameOf("added", number)).fileSize, number);
        EXPECT_FALSE(details.contains(NameOf("gone", number)));
    }
    EXPECT_EQ(details.at(NameOf("kept", 7)).mtime, 200);
}

} // namespace
