/*
 * Checks the getters and setters of the state section: the default each getter gives for an absent
 * value, and the exact number or text each setter stores. The tests read and write the registry
 * directly beside the functions, so a getter and setter that share the same mistake do not hide it
 * from each other. Dates are stored as local text, and a date getter must cope with whatever text
 * it finds there.
 */
#include "runtime/settings/state_keys.h"
#include "tests/runtime/settings_fixture.h"

#include <functional>

namespace {

class StateKeysTest : public SettingsTest {
protected:
    // Paths need the branding library, which SetUp loads.
    void SetUp() override
    {
        SettingsTest::SetUp();
        state = MachineKey(L"state");
    }

    wxString state;
};

TEST_F(StateKeysTest, AbsentValuesGiveTheirDefaults)
{
    EXPECT_FALSE(GetConfigured());
    EXPECT_TRUE(GetSetScan());
    EXPECT_TRUE(GetFsScan());
    EXPECT_TRUE(GetVssScan());
    EXPECT_TRUE(GetDpapi());
    EXPECT_EQ(GetUpgradeLevel(), 0);
    EXPECT_FALSE(GetRecoverFileStates());
    EXPECT_TRUE(GetFixFilterCase());
    EXPECT_EQ(GetSite(), L"");
    EXPECT_EQ(GetManifestNumber(), 0);
    EXPECT_FALSE(GetGrabUserIeProxySettings());
    // The date getters fall into two groups: these two give time 0 when nothing is stored, the
    // next two an invalid date that a caller has to test for.
    EXPECT_EQ(GetLastSimpleMap().GetValue(), 0);
    EXPECT_EQ(GetLastScan().GetValue(), 0);
    EXPECT_FALSE(GetConfigMTime().IsValid());
    EXPECT_FALSE(GetLastRebase().IsValid());
}

TEST_F(StateKeysTest, SettersWithoutArgumentWriteTheirFixedValue)
{
    const struct {
        std::function<bool()> set;
        const wchar_t* name;
        long written;
        std::function<int()> read;
    } cases[] = {
        {SetConfigured, L"configured", 1, [] { return int(GetConfigured()); }},
        {ClearDpapi, L"dpapi", 0, [] { return int(GetDpapi()); }},
        {SetUpgradeLevel, L"upgradelevel", 1840, GetUpgradeLevel},
        {ClearFixFilterCase, L"fixfiltercase", 0, [] { return int(GetFixFilterCase()); }},
        {ClearGrabUserIeProxySettings, L"grabuserieproxysettings", 0,
         [] { return int(GetGrabUserIeProxySettings()); }},
    };
    // This setting is off by default, so without a stored 1 the getter would return 0 even if the
    // clearing did nothing.
    Write(state, L"grabuserieproxysettings", 1);
    for (const auto& entry : cases) {
        ASSERT_TRUE(entry.set()) << entry.name;
        EXPECT_EQ(ReadNumber(state, entry.name), entry.written) << entry.name;
        EXPECT_EQ(entry.read(), entry.written) << entry.name;
    }
}

TEST_F(StateKeysTest, DatesAreLocalTextAndFallBackWhenUnreadable)
{
    // Month, day, hour and minute are single digits, so the stored text must show the padding
    // zeros, and a swapped month and day would be seen.
    const wxDateTime time = LocalTime(2024, 3, 4, 2, 5, 17);
    const struct {
        const wchar_t* name;
        std::function<bool(const wxDateTime&)> set;
        std::function<wxDateTime()> get;
        const wchar_t* fallback; // Text() of what absent or unreadable text gives
    } dates[] = {
        {L"lastsimplemap", SetLastSimpleMap, GetLastSimpleMap, nullptr},
        {L"lastscan", SetLastScan, GetLastScan, nullptr},
        {L"configmtime", SetConfigMTime, GetConfigMTime, L"<invalid>"},
        {L"lastrebase", SetLastRebase, GetLastRebase, L"<invalid>"},
    };
    // Worked out at run time because Text formats local time, and time 0 reads differently from
    // one time zone to another.
    const wxString timeZero = Text(wxDateTime(static_cast<time_t>(0)));
    for (const auto& date : dates) {
        const wxString fallback = date.fallback ? wxString(date.fallback) : timeZero;
        ASSERT_TRUE(date.set(time)) << date.name;
        EXPECT_EQ(ReadText(state, date.name), L"2024-03-04 02:05:17") << date.name;
        EXPECT_EQ(Text(date.get()), L"2024-03-04 02:05:17") << date.name;

        // An invalid date is written as empty text; the value is not deleted, or ReadText would
        // give "<absent>".
        ASSERT_TRUE(date.set(wxInvalidDateTime)) << date.name;
        EXPECT_EQ(ReadText(state, date.name), L"") << date.name;
        EXPECT_EQ(Text(date.get()), fallback) << date.name;

        // No date at all, a date without a time, and a full date with words after it. The last
        // shows that a readable beginning is not enough: the whole text must fit.
        for (const wchar_t* unreadable : {L"yesterday", L"2024-03-04", L"2024-03-04 02:05:17 and more"}) {
            Write(state, date.name, unreadable);
            EXPECT_EQ(Text(date.get()), fallback) << date.name << " " << unreadable;
        }
    }
}

TEST_F(StateKeysTest, LocalConfigChangeStampsOnlyItsOwnValue)
{
    ASSERT_TRUE(SetConfigMTime(LocalTime(2024, 1, 2, 3, 4, 5)));
    ASSERT_TRUE(SetLocalConfigMTime(LocalTime(2024, 6, 7, 8, 9, 10)));
    EXPECT_EQ(ReadText(state, L"localconfigmtime"), L"2024-06-07 08:09:10");
    EXPECT_EQ(ReadText(state, L"configmtime"), L"2024-01-02 03:04:05");
    // Clearing one stamp must leave the other as it was, which the last check confirms through the
    // getter.
    ASSERT_TRUE(SetLocalConfigMTime(wxInvalidDateTime));
    EXPECT_EQ(ReadText(state, L"localconfigmtime"), L"");
    EXPECT_EQ(Text(GetConfigMTime()), L"2024-01-02 03:04:05");
}

} // namespace
