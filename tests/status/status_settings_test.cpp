// The status application's own settings and its icon loader.
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "status/app/branding_icon_ex.h"
#include "status/app/status_settings.h"
#include "tests/conf/conf_fixture.h"

#include <wx/bitmap.h>

namespace {

using StatusSettingsTest = ConfTest;

TEST_F(StatusSettingsTest, HistoryWindowSizeIsTwoWholeNumbersSplitAtTheFirstComma)
{
    // With nothing stored the size is -1,-1, the same answer a malformed text gets below.
    EXPECT_EQ(GetHistoryWindowSize(), wxSize(-1, -1));
    // Both halves must be whole numbers or neither counts: "640," does not keep the width 640.
    // "640,480,3" splits into "640" and "480,3", and the second is no number. A minus sign is
    // accepted, so "-5,70" comes back as it is.
    const struct {
        const char* text;
        wxSize size;
    } cases[] = {
        {"640,480", wxSize(640, 480)}, {"640,", wxSize(-1, -1)},    {"640,x", wxSize(-1, -1)},
        {"640", wxSize(-1, -1)},       {",480", wxSize(-1, -1)},    {"640,480,3", wxSize(-1, -1)},
        {"", wxSize(-1, -1)},          {"-5,70", wxSize(-5, 70)},
    };
    SettingsSection& options = GetOptionsSection();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SetRegistryString(options.GetUserKey(), L"historywindowsize", c.text));
        EXPECT_EQ(GetHistoryWindowSize(), c.size);
    }
    // The loop left "-5,70" in the user key; reading 812,333 shows that the setter replaces the
    // value the getter reads.
    SetHistoryWindowSize(812, 333);
    EXPECT_EQ(GetHistoryWindowSize(), wxSize(812, 333));
}

TEST_F(StatusSettingsTest, LastIgnoreVersionIsTheUsersUnlessForced)
{
    EXPECT_EQ(GetLastIgnoreVersion(), 0);
    SettingsSection& options = GetOptionsSection();
    // The machine's number is the larger by 65537, so each result below tells which key it came
    // from. Both need more than 32 bits.
    ASSERT_TRUE(SetRegistryString(options.GetMachineKey(), L"lastignoreversion", "281479271743489"));
    SetLastIgnoreVersion(281479271677952);
    EXPECT_EQ(GetLastIgnoreVersion(), 281479271677952);
    // The user's number stays stored; the forced mark alone makes the getter pass it over for the
    // machine's.
    ASSERT_TRUE(options.SetInt(options.GetForcedKey(), L"options.lastignoreversion", 1));
    EXPECT_EQ(GetLastIgnoreVersion(), 281479271743489);
    // "1.0" is no whole number and reads as 0, like a missing value. While forced there is no
    // falling back to the user's number.
    ASSERT_TRUE(SetRegistryString(options.GetMachineKey(), L"lastignoreversion", "1.0"));
    EXPECT_EQ(GetLastIgnoreVersion(), 0);
}

TEST_F(StatusSettingsTest, WebRestoresAreDisabledOnlyByAStoredZero)
{
    // A missing value leaves web restores enabled, as the stored 1 does below.
    EXPECT_FALSE(GetWebRestoresDisabled());
    SettingsSection& options = GetOptionsSection();
    ASSERT_TRUE(options.SetInt(options.GetMachineKey(), L"webrestores", 1));
    EXPECT_FALSE(GetWebRestoresDisabled());
    ASSERT_TRUE(options.SetInt(options.GetMachineKey(), L"webrestores", 0));
    EXPECT_TRUE(GetWebRestoresDisabled());
}

TEST_F(StatusSettingsTest, ConfigApplicationIsTheMachineSettingsValue)
{
    EXPECT_EQ(GetConfigApplication(), wxString());
    wxRegKey settings(GetSettingsRegistryPath());
    ASSERT_TRUE(settings.SetValue(L"ConfigApplication", L"C:\\usr\\bin\\vantorconf"));
    EXPECT_EQ(GetConfigApplication(), L"C:\\usr\\bin\\vantorconf");
}

// The colour in the middle of an icon, "r,g,b".
std::string CentreColour(const wxIcon& icon)
{
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    const wxImage image = bitmap.ConvertToImage();
    // Reads two pixels below the middle: 8,10 in a 16-pixel icon and 16,18 in a 32-pixel one.
    return PixelText(image, image.GetWidth() / 2, image.GetHeight() / 2 + 2);
}

TEST_F(StatusSettingsTest, ThePaletteChoicePicksTheGroupsNearestPaletteImage)
{
    // Group 2090: a 32-pixel high-colour image (blue), palette images of 16
    // (red) and 32 pixels (green).
    const wxIcon small = LoadBrandingIconEx(2090, 16, 16, true);
    // Stops here on a failed load, since an invalid icon has no pixels for CentreColour to read.
    ASSERT_TRUE(small.IsOk());
    EXPECT_EQ(CentreColour(small), "200,40,40");
    EXPECT_EQ(small.GetWidth(), 16);
    const wxIcon large = LoadBrandingIconEx(2090, 32, 32, true);
    ASSERT_TRUE(large.IsOk());
    // Green rather than blue: at 32 pixels the high-colour image fits just as well, so size alone
    // would not decide this.
    EXPECT_EQ(CentreColour(large), "40,160,72");
    // Without the palette choice the group is no image; a plain icon loads
    // either way.
    EXPECT_FALSE(LoadBrandingIconEx(2090, 16, 16, false).IsOk());
    EXPECT_EQ(CentreColour(LoadBrandingIconEx(2050, 16, 16, true)), CentreColour(LoadBrandingIconEx(2050, 16, 16, false)));
    EXPECT_FALSE(LoadBrandingIconEx(2099, 16, 16, true).IsOk());
}

} // namespace
