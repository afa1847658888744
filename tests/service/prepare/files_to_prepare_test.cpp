#include "service/prepare/files_to_prepare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Names of every width come back unchanged, each at its own place, the
// list keeping the order they were added in.
TEST(FilesToPrepareTest, EachNameComesBackAtItsPlace)
{
    const std::vector<wxString> names = {
        wxString(L"C:\\b\\second.txt"),
        wxString(L"C:\\a"),
        wxString(),
        wxString(L"C:\\\u00e9t\u00e9\\\uf03a"),
        wxString(L"C:\\\U0001F600"),
        wxString(std::wstring{L'C', L':', L'\\', wchar_t(0xD800), wchar_t(0x7FFFFFFF)}),
    };
    FilesToPrepare files;
    // Fewer characters than the names hold: the list grows past its room.
    files.Reserve(2, 4);
    for (const wxString& name : names)
        files.Add(name);
    ASSERT_EQ(files.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index)
        EXPECT_EQ(files[index], names[index]) << index;
}

} // namespace
