// Sizes, rates, durations, locale formats and support texts, against the
// test branding module whose texts name their own ids ("t1154" is the unit
// of 2^20 bytes, "t1169" the plural of minute).
#include "client/text/duration_formatting.h"
#include "client/text/locale_pictures.h"
#include "client/text/size_formatting.h"
#include "client/text/support_texts.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/sha1_hex.h"
#include "tests/runtime/machine_fixture.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <optional>

namespace {

// 64-bit, so that the largest product below, 7 * GiB * GiB or 7 * 2^60, still fits.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = KiB * KiB;
constexpr std::int64_t GiB = MiB * KiB;

using DisplayFormattingTest = MachineTest;

// A plain size moves to the next unit only above 1024 of the current one: 1024 stays as it is and
// 1025 becomes 1.0 of the next. Rounded sizes start at one t1154 even for 0 and go down to a
// coarse step: 10.5 gives 10, 60 gives 50, 150 gives 100 and 1024 gives 1000. Above that they have
// one decimal again.
TEST_F(DisplayFormattingTest, ByteSizes)
{
    const struct {
        std::int64_t bytes;
        bool rounded;
        const char* text;
    } cases[] = {
        {0, false, "0 t1152"},
        {1024, false, "1024 t1152"},
        {1025, false, "1.0 t1153"},
        {MiB, false, "1024.0 t1153"},
        {MiB + 1, false, "1.0 t1154"},
        {GiB, false, "1024.0 t1154"},
        {GiB + GiB / 2, false, "1.5 t1155"},
        {3 * GiB * KiB, false, "3.0 t1156"},
        {5 * GiB * MiB, false, "5.0 t1157"},
        {7 * GiB * GiB, false, "7.0 t1158"},
        {0, true, "1 t1154"},
        {1025, true, "1 t1154"},
        {MiB, true, "1 t1154"},
        {MiB * 21 / 2, true, "10 t1154"},
        {25 * MiB, true, "25 t1154"},
        {60 * MiB, true, "50 t1154"},
        {150 * MiB, true, "100 t1154"},
        {GiB, true, "1000 t1154"},
        {3 * GiB, true, "3.0 t1155"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes, c.rounded), c.text) << c.bytes << (c.rounded ? " rounded" : "");
}

// Kilobytes round up, so a single byte already shows as 1. The value 1,000,005 checks that the
// groups after the first keep their leading zeros.
TEST_F(DisplayFormattingTest, KilobytesAndRates)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } kilobytes[] = {
        {0, "0 t1153"},
        {1, "1 t1153"},
        {1024000, "1,000 t1153"},
        {1048576000, "1,024,000 t1153"},
        {1024 * 1000005, "1,000,005 t1153"},
    };
    for (const auto& c : kilobytes)
        EXPECT_EQ(FormatKilobytes(c.bytes), c.text) << c.bytes;

    // Rates change unit at 1024 itself, one step earlier than sizes: 1024 is 1.0 of the next unit
    // here, while FormatByteSize still shows 1024 of the smaller one.
    const struct {
        std::int64_t rate;
        const char* text;
    } rates[] = {
        {0, "0.0 t1159/s"},
        {1023, "1023.0 t1159/s"},
        {1024, "1.0 t1160/s"},
        {MiB, "1.0 t1161/s"},
        {GiB * 3 / 2, "1.5 t1162/s"},
        {GiB * KiB, "1.0 t1163/s"},
        {GiB * MiB, "1.0 t1164/s"},
        {GiB * GiB, "1.0 t1165/s"},
    };
    for (const auto& c : rates)
        EXPECT_EQ(FormatTransferRate(c.rate), c.text) << c.rate;
    // Bytes per second take the size units.
    EXPECT_EQ(FormatByteRate(1023), "1023.0 t1152/s");
    EXPECT_EQ(FormatByteRate(32768), "32.0 t1153/s");
    // Only the unit texts are shared with FormatByteSize, which shows the same number as 1024.0
    // t1153.
    EXPECT_EQ(FormatByteRate(MiB), "1.0 t1154/s");
}

// Estimates go up to the next coarse step: 61 seconds become 5 minutes, 601 become 15 and 901
// become 30. From 45 minutes and a second on they show a full hour. Longer times may have two
// parts: 8 days are 7 and 1, and three more hours lift the second part to 2. Months count 30 days,
// so 45 days leave 15 for the second part.
TEST_F(DisplayFormattingTest, EstimatedDurations)
{
    constexpr std::uint32_t Hour = 3600;
    constexpr std::uint32_t Day = 86400;
    const struct {
        std::uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "1 t1168"},
        {60, "1 t1168"},
        {61, "5 t1169"},
        {300, "5 t1169"},
        {301, "10 t1169"},
        {601, "15 t1169"},
        {901, "30 t1169"},
        {2701, "1 t1170"},
        {3599, "1 t1170"},
        {3601, "2 t1171"},
        {12 * Hour, "12 t1171"},
        {12 * Hour + 1, "1 t1172"},
        {Day + 1, "2 t1173"},
        {6 * Day + 1, "1 t1174"},
        {8 * Day, "1 t1174, 1 t1172"},
        {8 * Day + 3 * Hour, "1 t1174, 2 t1173"},
        {30 * Day, "1 t1176"},
        {45 * Day, "1 t1176, 2 t1175"},
        {61 * Day, "2 t1177"},
        {4294967295u, "1657 t1177"},
    };
    // The last row is the largest 32-bit value, about 49710 days, and 49710 / 30 gives 1657. It
    // shows that the rounding up does not overflow.
    for (const auto& c : cases)
        EXPECT_EQ(FormatEstimatedDuration(c.seconds), c.text) << c.seconds;
}

// Elapsed time is rounded down where an estimate is rounded up: 49 hours are 2 days here, while an
// estimate of one day and a second already says 2. Negative times, as after the clock was set
// back, give the smallest text.
TEST_F(DisplayFormattingTest, ElapsedTimes)
{
    const struct {
        std::int64_t milliseconds;
        const char* text;
    } cases[] = {
        {-5000, "1 t1168"},
        {59999, "1 t1168"},
        {120000, "2 t1169"},
        {3600000, "1 t1170"},
        {49 * 3600000LL, "2 t1173"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatElapsedTime(c.milliseconds), c.text) << c.milliseconds;

    EXPECT_EQ(FormatTimeSince(wxDateTime::Now() + wxTimeSpan::Hours(1)), "1 t1168");
    // The extra minute keeps the span clearly above three hours. The time that passes between the
    // two clock readings only lengthens it, and the result holds until four hours.
    EXPECT_EQ(FormatTimeSince(wxDateTime::Now() - wxTimeSpan::Hours(3) - wxTimeSpan::Minutes(1)), "3 t1171");
}

TEST_F(DisplayFormattingTest, SupportDetailsNameTheAccountOnlyByItsHash)
{
    InstallFolders();
    // The machine's identity is cached in the process. It is cleared here so that this test's own
    // machine is read, and again at the end so that later tests do not inherit it.
    ClearCachedMachineIdentity();
    ASSERT_TRUE(SetUsername(L"ann"));
    // The branding module's partner id is 0.
    const wxString details = "t1373[" + FormatProductVersion(L'.') + "|" + ComputeSha1HexOfText(L"0 ann") + "|" +
                             GetMachineId() + "]";
    // The brackets hold the arguments put into text 1373: the version, the hash of partner id and
    // user name, and the machine id. The name "ann" appears only inside the hash.
    EXPECT_EQ(FormatSupportDetails(), details);
    EXPECT_EQ(FormatErrorReport(-9), "t1374[t1372|t1539[t1556]|" + details + "]");
    ClearCachedMachineIdentity();
}

// No machine fixture is needed, as these functions work only on the picture passed in.
TEST(LocalePictures, LiteralPicturesBecomeFormats)
{
    EXPECT_EQ(RemoveSecondsFromTimePicture(L"h:mm:ss tt", L":"), L"h:mm tt");
    EXPECT_EQ(RemoveSecondsFromTimePicture(L"HH.mm.ss", L"."), L"HH.mm");
    // The seconds go together with the separator before them, so a leading "ss" with none before
    // it stays.
    EXPECT_EQ(RemoveSecondsFromTimePicture(L"ss:mm:ss", L":"), L"ss:mm");
    const struct {
        const wchar_t* picture;
        const wchar_t* format;
    } times[] = {
        {L"h:mm tt", L"%I:%M %p"}, {L"HH:mm", L"%H:%M"}, {L"H:mm", L"%H:%M"},
        {L"hh:mm:ss t", L"%I:%M:%S %p"}, {L"H.m.s", L"%H.%M.%S"},
    };
    // One and two letters give the same two-digit field, so H:mm and HH:mm share a format. The
    // letter's case picks the 12-hour or 24-hour clock.
    for (const auto& c : times)
        EXPECT_EQ(TimePictureToFormat(c.picture), c.format) << wxString(c.picture);
    const struct {
        const wchar_t* picture;
        const wchar_t* format;
    } dates[] = {
        {L"M/d/yyyy", L"%m/%d/%Y"},      {L"dd.MM.yyyy", L"%d.%m.%Y"},
        {L"dddd, MMMM d, yyyy", L"%A, %B %d, %Y"}, {L"yy-MMM-dd ddd", L"%y-%b-%d %a"},
        {L"y gg", L"y gg"},
    };
    // The length of a run of letters decides the field: dd is the day's number, ddd the short
    // weekday and dddd the full one. A lone y and gg match no field and pass through unchanged.
    for (const auto& c : dates)
        EXPECT_EQ(DatePictureToFormat(c.picture), c.format) << wxString(c.picture);
}

// The user's locale for the test: the environment the C library reads it
// from, restored afterwards.
class LocaleEnvironmentTest : public DisplayFormattingTest {
protected:
    // The environment goes back first, then the process's locale, which the German test changes,
    // returns to "C". Otherwise later tests would format numbers and dates in German.
    void TearDown() override
    {
        Restore("LC_ALL", savedAll);
        Restore("LOCPATH", savedPath);
        std::setlocale(LC_ALL, "C");
        DisplayFormattingTest::TearDown();
    }

    // False when the locale is neither installed nor can be generated.
    bool UseLocale(const char* name)
    {
        // LC_ALL outranks LANG and the other LC_ variables, so the machine's own settings have no
        // say. It stays set when this returns false; TearDown restores it.
        setenv("LC_ALL", name, 1);
        if (IsAvailable(name))
            return true;
        // A machine without it: generated into the test's own folder.
        const std::string folder = root.Posix("locales");
        // The command builds de_DE whatever name was asked for, so a test for another locale needs
        // a command of its own. Its exit status is not used: the second IsAvailable decides
        // whether it worked.
        const std::string command = "localedef -c -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(("mkdir -p " + folder + " && " + command).c_str()) == -1)
            return false;
        // The C library searches this folder for locales, so without the variable the check below
        // would not find the one just generated.
        setenv("LOCPATH", folder.c_str(), 1);
        return IsAvailable(name);
    }

private:
    // Keeps an unset variable apart from an empty one, so that Restore can remove the first and
    // set the second. The text is copied because a later setenv may invalidate the pointer from
    // getenv.
    static std::optional<std::string> Saved(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    // Loads the locale as a separate object and frees it at once, which tests for it without
    // changing the locale the process runs in.
    static bool IsAvailable(const char* name)
    {
        const locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
        if (locale)
            freelocale(locale);
        return locale != nullptr;
    }

    // Filled when the fixture is constructed, before a test body can change the environment.
    const std::optional<std::string> savedAll = Saved("LC_ALL");
    const std::optional<std::string> savedPath = Saved("LOCPATH");
};

TEST_F(LocaleEnvironmentTest, TheCLocalesPictures)
{
    ASSERT_TRUE(UseLocale("C"));
    EXPECT_EQ(GetLocaleTimePictureNoSeconds(), L"HH:mm");
    EXPECT_EQ(GetLocaleTimeFormat(), L"%H:%M");
    EXPECT_EQ(GetLocaleShortDatePicture(), L"MM/dd/yy");
    EXPECT_EQ(GetLocaleDateFormat(), L"%m/%d/%y");
}

TEST_F(LocaleEnvironmentTest, TheGermanLocalesPicturesAndNumbersThatKeepTheirPoint)
{
    ASSERT_TRUE(UseLocale("de_DE.UTF-8")) << "no de_DE locale and no localedef";
    EXPECT_EQ(GetLocaleTimePictureNoSeconds(), L"HH:mm");
    EXPECT_EQ(GetLocaleTimeFormat(), L"%H:%M");
    EXPECT_EQ(GetLocaleShortDatePicture(), L"dd.MM.yyyy");
    EXPECT_EQ(GetLocaleDateFormat(), L"%d.%m.%Y");

    // A toolkit sets the process's locale from the environment: numbers
    // still show with a point and commas between thousands.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    // Under this locale printf would write "1,0", and German groups thousands with a point, so
    // these texts fail if the formatting follows the process's locale.
    EXPECT_EQ(FormatByteSize(MiB + 1, false), "1.0 t1154");
    EXPECT_EQ(FormatTransferRate(1536), "1.5 t1160/s");
    EXPECT_EQ(FormatKilobytes(1024000), "1,000 t1153");
}

} // namespace
