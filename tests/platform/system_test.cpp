/*
 * Tests small system services one by one: the tick count, the system time, GUIDs, message
 * templates and the version comparison. Most tests feed fixed input and compare the exact result.
 * The tick count reads from a source that a test can replace for the whole process, so those tests
 * share a fixture that puts the system clock back.
 */
#include "platform/system/format_message.h"
#include "platform/system/guid.h"
#include "platform/system/os_version.h"
#include "platform/system/system_time.h"
#include "platform/system/tick_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Cuts each character down to one char, so it suits ASCII text only.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Restores the system clock behind GetTickCount when a test ends.
class TickSourceTest : public testing::Test {
protected:
    // Runs even when an assertion ends the test early, so no later test reads a source whose
    // captured variables are gone.
    ~TickSourceTest() override { SetTickCountSource({}); }
};

TEST_F(TickSourceTest, ReplacedClockIsReadAndElapsedTimeSurvivesTheWrap)
{
    // The second reading lies past the 32-bit wrap: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32, the 32
    // ticks that really passed. The source has just these two values, so GetTickCount may be
    // called only twice.
    std::vector<DWORD> ticks = {0xFFFFFFF0u, 0x00000010u};
    size_t next = 0;
    SetTickCountSource([&] { return ticks[next++]; });
    const DWORD start = GetTickCount();
    const DWORD end = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    EXPECT_EQ(end, 0x00000010u);
    EXPECT_EQ(DWORD(end - start), 0x20u);
}

TEST_F(TickSourceTest, EmptySourceRestoresTheSystemClock)
{
    SetTickCountSource([] { return DWORD(7); });
    ASSERT_EQ(GetTickCount(), 7u);
    SetTickCountSource({});
    const DWORD first = GetTickCount();
    const DWORD second = GetTickCount();
    // The system clock never runs backwards (compared across a wrap).
    EXPECT_LT(DWORD(second - first), 0x80000000u);
}

TEST(SystemTime, MatchesTheRealTimeClock)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // A FILETIME counts steps of 100 ns from 1601, so 10000000 of them make a second, and
    // 11644473600 seconds lead from 1601 to the Unix epoch of 1970.
    const long long fileTimeSeconds = static_cast<long long>(FileTimeToUInt64(now) / 10000000) - 11644473600LL;
    // Only a sanity bound: the two clocks are read a moment apart.
    EXPECT_LT(std::llabs(fileTimeSeconds - unixSeconds), 60);
}

TEST(Guid, TextShowsNumbersAsHexAndBytesInOrder)
{
    const GUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(Narrow(UuidToString(guid)), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST(Guid, NewGuidsAreRandomVersionFourAndDistinct)
{
    std::set<std::wstring> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID guid{};
        ASSERT_TRUE(CoCreateGuid(&guid));
        // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
        // variant, which must be binary 10.
        EXPECT_EQ(guid.Data3 >> 12, 4);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        const std::wstring text = UuidToString(guid);
        ASSERT_EQ(text.size(), 36u);
        for (size_t position = 0; position < text.size(); ++position) {
            if (position == 8 || position == 13 || position == 18 || position == 23)
                EXPECT_EQ(text[position], L'-');
            else
                EXPECT_NE(std::wstring(L"0123456789abcdef").find(text[position]), std::wstring::npos) << Narrow(text);
        }
        // The version digit opens the third group: eight digits, a dash, four digits and a dash
        // come before it, which makes index 14.
        EXPECT_EQ(text[14], L'4');
        EXPECT_TRUE(seen.insert(text).second) << Narrow(text);
    }
}

TEST(FormatMessage, ExpandsInsertsAndEscapes)
{
    // Twelve inserts are needed to show that a number takes up to two digits: %123 is insert 12
    // followed by a plain 3. In %01 the %0 ends the message, so the 1 is dropped and nothing is
    // left.
    const std::vector<std::wstring> inserts = {L"one", L"two", L"three", L"four", L"five", L"six",
                                               L"seven", L"eight", L"nine", L"ten", L"eleven", L"twelve"};
    const struct {
        std::wstring messageTemplate;
        std::wstring text;
    } cases[] = {
        {L"%1 and %2", L"one and two"},
        {L"%10-%12", L"ten-twelve"},
        {L"%123", L"twelve3"},
        {L"%01", L""},
        {L"[%1!s!]", L"[one]"},
        {L"100%% done", L"100% done"},
        {L"line%nnext", L"line\r\nnext"},
        {L"a%tb%rc", L"a\tb\rc"},
        {L"kept%0 dropped", L"kept"},
        {L"%. %! %x", L". ! x"},
        {L"end %", L"end %"},
        {L"plain\r\ntext", L"plain\r\ntext"},
        {L"", L""},
    };
    for (const auto& entry : cases) {
        const std::optional<std::wstring> text = FormatMessageFromString(entry.messageTemplate, inserts);
        ASSERT_TRUE(text.has_value()) << Narrow(entry.messageTemplate);
        EXPECT_EQ(*text, entry.text) << Narrow(entry.messageTemplate);
    }
}

TEST(FormatMessage, FailsOnAMissingInsertOrAFormatThatIsNoString)
{
    // With two inserts given, %3 and %13 name missing ones, !d! asks for a number, and !s lacks
    // its closing mark. One bad insert fails the whole message, even after a good %1.
    for (const std::wstring messageTemplate : {L"%3", L"%1 %13", L"%1!d!", L"%1!s"}) {
        EXPECT_FALSE(FormatMessageFromString(messageTemplate, {L"a", L"b"}).has_value()) << Narrow(messageTemplate);
    }
}

TEST(OsVersion, ReportsTenAndComparesFieldsInOrder)
{
    const OsVersion version = GetOsVersion();
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.servicePackMajor, 0u);

    const struct {
        OsVersion version;
        DWORD major;
        DWORD minor;
        WORD servicePack;
        bool atLeast;
    } cases[] = {
        {{5, 1, 3}, 6, 0, 0, false},
        {{5, 2, 2}, 6, 0, 0, false},
        {{6, 0, 0}, 6, 0, 0, true},
        {{6, 1, 0}, 6, 0, 0, true},
        {{10, 0, 0}, 6, 0, 0, true},
        {{10, 0, 0}, 6, 1, 0, true},
        {{5, 1, 1}, 5, 1, 2, false},
        {{5, 1, 2}, 5, 1, 2, true},
        {{5, 2, 0}, 5, 1, 2, true},
    };
    // The first field that differs decides: 5.2 without a service pack is at least 5.1 SP2,
    // because minor 2 beats 1 before the service packs are compared. Only with equal major and
    // minor does SP1 fall short of SP2.
    for (const auto& entry : cases) {
        EXPECT_EQ(IsVersionAtLeast(entry.version, entry.major, entry.minor, entry.servicePack), entry.atLeast)
            << entry.version.major << "." << entry.version.minor << " sp" << entry.version.servicePackMajor;
    }
}

} // namespace
