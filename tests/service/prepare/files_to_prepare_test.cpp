#include "service/prepare/files_to_prepare.h"

#include "stores/state/history_details.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Names of every width come back unchanged, each at its own place, the
// list keeping the order they were added in; a name whose detail is erased
// meanwhile, as the preparation erases a vanished file's, or made again,
// and the details' growth do not change what the list reads.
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
    HistoryDetails details;
    FilesToPrepare files;
    for (const wxString& name : names)
        files.Add(details.Set(name, {}));
    details.erase(names[0]);
    details.erase(names[3]);
    details[names[3]].fileSize = 3;
    for (int number = 0; number < 5000; ++number)
        details[wxString::Format(L"C:\\more\\%d", number)];

    ASSERT_EQ(files.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index)
        EXPECT_EQ(files[index], names[index]) << index;
}

// A reader waits for each place until the writer fills it, and past the
// end until the list is closed, whichever thread comes first.
TEST(FilesToPrepareTest, AReaderWaitsForEachPlaceUntilTheListIsClosed)
{
    HistoryDetails details;
    FilesToPrepare files;
    std::vector<wxString> read;
    bool pastTheEnd = true;
    std::thread reader([&] {
        std::size_t index = 0;
        for (; files.WaitFor(index); ++index)
            read.push_back(files[index]);
        pastTheEnd = files.WaitFor(index);
    });
    files.Add(details.Set(L"C:\\a", {}));
    const std::string_view* const more[] = {&details.Set(L"C:\\b", {}), &details.Set(L"C:\\c", {})};
    files.Add(more);
    files.Close();
    reader.join();
    EXPECT_EQ(read, (std::vector<wxString>{L"C:\\a", L"C:\\b", L"C:\\c"}));
    EXPECT_FALSE(pastTheEnd);
}

} // namespace
