#include "stores/state/history_details.h"

#include "runtime/text/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    for (const auto& [key, detail] : details) {
        saved.push_back(NameOfKey(key));
        EXPECT_EQ(names[std::size_t(detail.fileSize)], saved.back());
    }
    EXPECT_EQ(saved, sorted);
    for (const wxString& name : names)
        EXPECT_TRUE(details.contains(name)) << name;
    EXPECT_FALSE(details.contains(L"C:\\A"));
}

} // namespace
