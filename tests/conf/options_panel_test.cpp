// The options page in the main window: what Save writes (read back from
// the registry), forced and read-only options, the held options, the
// namespace and graylist boxes, the share sent to the service, and the
// throttle window between its stored text and its controls.
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "conf/app/time_picker_ctrl.h"
#include "conf/panels/options_panel.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/volume_map.h"
#include "stores/scan/scan_cache.h"
#include "stores/state/state_database.h"
#include "tests/conf/pages_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/support/as_nobody.h"

#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// Options() looks up these names alone. An option missing from this list could be written by Save
// without any comparison of the whole map noticing.
const std::vector<std::string> OptionNames{
    "autologin", "tooltips", "openfile", "efssupport", "graylist", "ignorenla", "backuponbattery",
    "notify", "progress", "quotawarn", "autoupdate", "showhiddensets", "showadvancedfeatures",
    "disableshellcontextmenu", "disableshellnse", "throttle", "quibfactor"};

// Each test seeds the registry, opens the page and then works its controls. Boxes, radio buttons
// and texts are found by their label, the two sliders by their window id, so a changed label or id
// on the page breaks the lookups here.
class OptionsPanelTest : public PagesTest {
protected:
    // Every call builds another main window and points page at it, so settings must be written
    // before the call, and a test that opens repeatedly destroys the earlier windows itself.
    OptionsPanel* Open() { return page = OpenPage<OptionsPanel>(3); }
    std::map<std::string, std::string> Options() { return Dump(L"options", OptionNames); }

    wxSlider* RateSlider() { return dynamic_cast<wxSlider*>(page->FindWindow(0)); }
    wxSlider* ShareSlider() { return dynamic_cast<wxSlider*>(page->FindWindow(4)); }
    wxRadioButton* Radio(const wxString& label)
    {
        return dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByLabel(label, page));
    }
    // Descendants keeps the order of creation, so [0] is the start of the window and [1] its end
    // only as long as the page creates them in that order.
    std::vector<TimePickerCtrl*> Pickers() { return Descendants<TimePickerCtrl>(page); }
    // What the throttle controls show: the box, the window and the step.
    std::string Shown()
    {
        // The undetermined state stands for a stored text that the controls cannot express, so it
        // is asked for before the plain on or off. A full result reads like "on 22:00-06:00 step
        // 3".
        const wxCheckBox* box = Box(page, "t1354");
        const std::string state = box->Get3StateValue() == wxCHK_UNDETERMINED ? "kept"
                                  : box->GetValue()                            ? "on"
                                                                               : "off";
        const std::string window = Radio("t1357")->GetValue()
                                       ? "all day"
                                       : (Pickers()[0]->GetText() + "-" + Pickers()[1]->GetText()).utf8_string();
        return state + " " + window + " step " + std::to_string(RateSlider()->GetValue());
    }

    OptionsPanel* page = nullptr;
};

TEST_F(OptionsPanelTest, SaveWritesEachWritableValueAndNoForcedOne)
{
    // Force writes the machine's value as well as the mark, so both options are expected under
    // HKLM with just these values, and a copy under HKCU would fail the comparison.
    Force(L"options", L"notify", 0);
    Force(L"options", L"efssupport", 1);
    // Stored as 0 and expected back as 1, which shows that a toggle starts from the loaded value.
    WriteSetting(UserSettingsKey(L"options"), L"progress", 0L);
    WriteSetting(MachineSettingsKey(L"options"), L"throttle", L"3600:7200:32768");
    Open();
    EXPECT_FALSE(Box(page, "t1340")->IsEnabled());
    EXPECT_FALSE(Box(page, "t1340")->GetValue());
    EXPECT_FALSE(Box(page, "t1748")->IsEnabled());
    EXPECT_TRUE(Box(page, "t1748")->GetValue());
    Toggle(Box(page, "t1339"));
    Toggle(Box(page, "t1759"));
    Toggle(Box(page, "t1341"));
    // The forced boxes differ from nothing: only the toggles count.
    EXPECT_TRUE(page->IsModified());

    page->Save();
    // The whole map is compared, so a value in the wrong hive or one too many fails as well. For
    // instance graylist, disableshellnse and quibfactor are not listed and must not be written.
    std::map<std::string, std::string> expected{
        {"HKCU options autologin", "1"},       {"HKCU options tooltips", "1"},
        {"HKLM options efssupport", "1"},      {"HKLM options ignorenla", "0"},
        {"HKLM options backuponbattery", "0"}, {"HKLM options notify", "0"},
        {"HKCU options progress", "1"},        {"HKCU options quotawarn", "0"},
        {"HKCU options autoupdate", "1"},      {"HKCU options showhiddensets", "0"},
        {"HKCU options showadvancedfeatures", "0"}, {"HKCU options disableshellcontextmenu", "0"},
        {"HKLM options throttle", "3600:7200:32768"},
    };
    // The value of openfile is expected only on a machine that has an NTFS volume.
    if (NtfsVolumeExists())
        expected["HKLM options openfile"] = "1";
    EXPECT_EQ(Options(), expected);
    EXPECT_FALSE(page->IsModified());
}

TEST_F(OptionsPanelTest, AnOrdinaryUserSeesMachineOptionsAndTheShareDisabledAndSaveChangesNothingThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to build the page as another user";
    FakeService service;
    service.Start();
    TavroConfiguration& app = GetConfigurationApp();
    ASSERT_TRUE(ConnectPipeToService());
    ASSERT_TRUE(PrepareStateDb());
    auto* store = new ConfigurationStore();
    {
        // The other identity covers the building of the window only. Show, the checks and both
        // calls of Save run after the block has ended.
        ThreadAsNobody ordinaryUser;
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
    }
    frame->Show();
    frame->GetNotebook()->SetSelection(3);
    page = dynamic_cast<OptionsPanel*>(frame->GetNotebook()->GetPage(3));
    for (const char* machineBox : {"t1350", "t1748", "t1353", "t1726", "t1759", "t1354"})
        EXPECT_FALSE(Box(page, machineBox)->IsEnabled()) << machineBox;
    EXPECT_TRUE(Box(page, "t1339")->IsEnabled());
    EXPECT_FALSE(ShareSlider()->IsEnabled());
    EXPECT_FALSE(RateSlider()->IsEnabled());
    EXPECT_NE(FindLabelled<wxStaticText>(page, "t1870"), nullptr) << "no word of why";

    page->Save();
    page->Save();
    // Dump prefixes each entry with its hive, so a key that starts with HKLM means that Save wrote
    // a machine option.
    for (const auto& [where, value] : Options())
        EXPECT_EQ(where.rfind("HKLM", 0), std::string::npos) << where << " = " << value;
    // The service has had time to take anything sent before it.
    app.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
    ASSERT_TRUE(service.WaitFor("plain 1"));
    // A share message is listed as "plain 71 0 5", for example. The space after 71 keeps longer
    // codes that begin with the same digits from matching.
    for (const std::string& detail : service.Details())
        EXPECT_EQ(detail.rfind("plain 71 ", 0), std::string::npos) << detail;
}

// An administrator who is not root, in a machine set up by the service:
// the machine's options and the share are open, with no word of a closure.
TEST_F(OptionsPanelTest, AnAdministratorWhoIsNotRootChangesTheMachineOptions)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to build the page as another user";
    FakeService service;
    service.Start();
    ASSERT_TRUE(ConnectPipeToService());
    ASSERT_TRUE(PrepareStateDb());
    // The key must belong to the group before the page is built, and the returned id is what makes
    // the thread below a member of that group.
    const gid_t administrators = GiveToAdministrators(L"options");
    auto* store = new ConfigurationStore();
    {
        // Unlike in the ordinary user's test, the clicks and Save run inside this block too, so
        // the writes themselves are made with the administrator's rights.
        ThreadAsNobody administrator({administrators});
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        frame->Show();
        frame->GetNotebook()->SetSelection(3);
        page = dynamic_cast<OptionsPanel*>(frame->GetNotebook()->GetPage(3));
        for (const char* machineBox : {"t1353", "t1726", "t1759", "t1354"})
            EXPECT_TRUE(Box(page, machineBox)->IsEnabled()) << machineBox;
        EXPECT_TRUE(ShareSlider()->IsEnabled());
        EXPECT_EQ(FindLabelled<wxStaticText>(page, "t1870"), nullptr);
        Click(Box(page, "t1759"));
        // Click sends real mouse input, which reaches the box only when events are handled, hence
        // the wait before the next step relies on the new state.
        ASSERT_TRUE(Pump([&] { return !Box(page, "t1759")->GetValue(); }));
        Click(Box(page, "t1354"));
        ASSERT_TRUE(Pump([&] { return Box(page, "t1354")->GetValue(); }));
        EXPECT_TRUE(page->IsModified());
        page->Save();
    }
    EXPECT_EQ(Options()["HKLM options backuponbattery"], "0");
    // The limit just turned on has its initial window and step: 9 * 3600 = 32400, 17 * 3600 =
    // 61200, and step 4 is 256 * 1024 = 262144 bytes per second.
    EXPECT_EQ(Options()["HKLM options throttle"], "32400:61200:262144");
    // The service takes the share from an administrator.
    EXPECT_TRUE(Pump([&] {
        const std::vector<std::string> details = service.Details();
        // The share slider was not touched, so 100 is what the page shows when no share is stored.
        return std::find(details.begin(), details.end(), "plain 71 0 100") != details.end();
    }));
}

TEST_F(OptionsPanelTest, TheShareGoesToTheServiceOnEverySave)
{
    FakeService service;
    service.Start();
    ASSERT_TRUE(ConnectPipeToService());
    WriteSetting(MachineSettingsKey(L"options"), L"quibfactor", 5L);
    Open();
    ASSERT_EQ(ShareSlider()->GetValue(), 5);
    EXPECT_FALSE(page->IsModified());
    page->Save();
    page->Save();
    // The service's details hold other messages as well, so only those of the share are counted,
    // in the order of arrival.
    const auto sent = [&] {
        std::vector<std::string> shares;
        for (const std::string& detail : service.Details())
            if (detail.rfind("plain 71 ", 0) == 0)
                shares.push_back(detail);
        return shares;
    };
    // The messages arrive some time after Save returns. Waiting for the second one proves that an
    // unchanged share is sent again.
    ASSERT_TRUE(Pump([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent(), (std::vector<std::string>{"plain 71 0 5", "plain 71 0 5"}));
    // The service keeps it: the page writes nothing.
    EXPECT_EQ(Options().count("HKLM options quibfactor"), 1u);
    EXPECT_EQ(Options()["HKLM options quibfactor"], "5");
}

TEST_F(OptionsPanelTest, AChangeOfTooltipsAloneAsksNothingOnCloseAndWritesNothing)
{
    Open();
    Click(Box(page, "t1338[t1002]"));
    ASSERT_TRUE(Pump([&] { return !Box(page, "t1338[t1002]")->GetValue(); }));
    // Held: the rest of the utility sees it at once.
    EXPECT_FALSE(GetTooltips());
    EXPECT_FALSE(page->IsModified());
    // A modified page would make the main window ask before it closes, so an empty list of prompts
    // shows that the held tooltip change does not count as one.
    frame->Close();
    EXPECT_TRUE(prompter.Prompts().empty());
    EXPECT_EQ(Options().count("HKCU options tooltips"), 0u);
}

TEST_F(OptionsPanelTest, TheNamespaceBoxTakesTheContextMenuBoxAlongAndSaveRegistersTheExtensionOnce)
{
    // Each registration of the extension adds a line to this file, so its line count is the number
    // of registrations.
    const std::string marker = root.Path() + "/registered";
    ScopedEnvironmentVariable registrations("SHELL_EXTENSION_MARKER", marker);
    Open();
    wxCheckBox* menu = Box(page, "t1345");
    wxCheckBox* folder = Box(page, "t1347[t1348[t1001]|Computer]");
    ASSERT_FALSE(menu->GetValue());
    Click(folder);
    ASSERT_TRUE(Pump([&] { return folder->GetValue(); }));
    EXPECT_TRUE(menu->GetValue());
    EXPECT_FALSE(menu->IsEnabled());
    Click(folder);
    ASSERT_TRUE(Pump([&] { return !folder->GetValue(); }));
    // Unticking the namespace box only unlocks the context menu box. It stays ticked, although it
    // was not before the first click.
    EXPECT_TRUE(menu->GetValue());
    EXPECT_TRUE(menu->IsEnabled());
    Click(folder);
    ASSERT_TRUE(Pump([&] { return folder->GetValue(); }));

    page->Save();
    const std::map<std::string, std::string> saved = Options();
    EXPECT_EQ(saved.at("HKCU options disableshellnse"), "1");
    EXPECT_EQ(saved.at("HKCU options disableshellcontextmenu"), "1");
    // The second Save finds the namespace option already stored as ticked and must not register
    // again, so the marker keeps its single newline.
    page->Save();
    std::ifstream lines(marker);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n'), 1);
}

TEST_F(OptionsPanelTest, TheGraylistBoxBackAtTheStoredValueAsksForNoScan)
{
    // A set-up machine: its scan cache exists, and nothing waits for a scan.
    ScanCache();
    Open();
    // Both marks are cleared after the page has opened, so a 1 read further down can only come
    // from what the test does from here on.
    SetState(L"fs_scan", 0);
    SetState(L"set_scan", 0);
    wxCheckBox* graylist = Box(page, "t1353");
    Toggle(graylist);
    // The toggle changes the held option at once, before any Save. What counts for a scan is the
    // difference from the stored value when Save runs.
    EXPECT_TRUE(GetGraylist());
    Toggle(graylist);
    EXPECT_FALSE(GetGraylist());
    page->Save();
    EXPECT_EQ(Options().count("HKLM options graylist"), 0u);
    EXPECT_EQ(GetState(L"fs_scan"), 0);

    Toggle(graylist);
    page->Save();
    EXPECT_EQ(Options().at("HKLM options graylist"), "1");
    // This time the held value differs from the stored one at Save, so both kinds of scan are
    // requested.
    EXPECT_EQ(GetState(L"fs_scan"), 1);
    EXPECT_EQ(GetState(L"set_scan"), 1);
}

// A stored line is from:to:rate, in seconds since midnight and bytes per second, with -1 for no
// limit. In the row of three lines, 79200 is 22:00 and 21600 is 06:00, so the limited parts at
// either end of the day join into one window, 22:00-06:00, and 131072 is step 3. Rows are kept
// when a window ends before it starts (7200:3600), runs past the day's 86400 seconds (0:90000) or
// when parts have different rates.
TEST_F(OptionsPanelTest, StoredThrottleTextsShowInTheControlsAndSaveAsTheyMeant)
{
    const struct {
        const char* stored;
        // "kept" alone matches any window and step. A longer text must match Shown() exactly, as
        // for 100000, which lies between 65536 and 131072 and rests on the lower step, 2.
        const char* shown;
        // Null means that the stored text must come back unchanged, character for character.
        const char* saved;
    } cases[] = {
        // Unchecked shows the window of a limit turned on.
        {"0:86400:-1", "off 09:00-17:00 step 4", "0:86400:-1"},
        {"0:86400:65536", "on all day step 2", "0:86400:65536"},
        {"3600:7200:32768", "on 01:00-02:00 step 1", "3600:7200:32768"},
        {"0:21600:131072\n21600:79200:-1\n79200:86400:131072", "on 22:00-06:00 step 3",
         "0:21600:131072\n21600:79200:-1\n79200:86400:131072"},
        // A rate between two steps.
        {"0:86400:100000", "kept all day step 2", "0:86400:100000"},
        {"0:3600:65536\n3600:7200:-1\n7200:86400:65536\n0:1:1", "kept", nullptr},
        {"3600:7200:65536\n7200:86400:-1", "kept", nullptr},
        {"0:3600:65536\n3600:7200:-1\n7200:86400:32768", "kept", nullptr},
        // Shown as a window, each would save another limit.
        {"7200:3600:32768", "kept", nullptr},
        {"0:90000:32768", "kept", nullptr},
        {"3600:7200:-1", "kept", nullptr},
        {"0:3600:65536\n3600:7200:-1", "kept", nullptr},
        // No window: no limit, as the service reads it.
        {"letters", "off 09:00-17:00 step 4", "0:86400:-1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored);
        WriteSetting(MachineSettingsKey(L"options"), L"throttle", wxString::FromUTF8(row.stored));
        Open();
        const std::string shown = Shown();
        if (std::string(row.shown) == "kept")
            EXPECT_EQ(shown.rfind("kept", 0), 0u) << shown;
        else
            EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(Box(page, "t1354")->IsEnabled(), true);
        // The slider can be used only while the limit is on. It stays closed for a kept text,
        // whose rate it may be unable to show.
        EXPECT_EQ(RateSlider()->IsEnabled(), shown.rfind("on", 0) == 0);
        // Another option's change saves the limit as it was.
        Toggle(Box(page, "t1339"));
        page->Save();
        // The other option gives Save something to write, so a text the controls cannot express
        // must survive a Save that really happens.
        EXPECT_EQ(Options().at("HKLM options throttle"), row.saved ? row.saved : row.stored);
        // The next row's Open builds a new window, and the page must read the next stored text
        // afresh.
        DestroyTopLevelWindows();
    }
}

// The steps are bytes per second: step 8 is 1 MiB/s, not 1 Mbit/s.
TEST_F(OptionsPanelTest, TheRateLabelShowsEachStepInBytesPerSecond)
{
    // Looks through every static text on the page, since the rate label has no fixed text to find
    // it by.
    const auto labelShown = [&](const wxString& text) {
        const auto labels = Descendants<wxStaticText>(page);
        return std::any_of(labels.begin(), labels.end(), [&](wxStaticText* label) { return label->GetLabel() == text; });
    };
    WriteSetting(MachineSettingsKey(L"options"), L"throttle", L"0:86400:1048576");
    Open();
    EXPECT_TRUE(labelShown("1.0 t1154/s"));
    // The steps do not simply double: 384 and 768 lie between the powers of two. Step 0 has a text
    // of its own without a number.
    const struct {
        int step;
        const char* label;
    } cases[] = {{1, "32.0 t1153/s"}, {2, "64.0 t1153/s"}, {3, "128.0 t1153/s"}, {4, "256.0 t1153/s"},
                 {5, "384.0 t1153/s"}, {6, "512.0 t1153/s"}, {7, "768.0 t1153/s"}, {8, "1.0 t1154/s"},
                 {0, "t1356"}};
    for (const auto& row : cases) {
        RateSlider()->SetValue(row.step);
        // SetValue on a wxSlider raises no event, so the label would stay as it was. The event
        // stands in for the user's drag.
        wxScrollEvent dragged(wxEVT_SCROLL_THUMBTRACK, 0, row.step);
        dragged.SetEventObject(RateSlider());
        RateSlider()->HandleWindowEvent(dragged);
        EXPECT_TRUE(labelShown(row.label)) << row.step;
    }
}

TEST_F(OptionsPanelTest, TheControlsBuildTheFormsOfTheirLimit)
{
    Open();
    // The slider and the pickers are closed while the limit is off, so it is turned on first.
    Click(Box(page, "t1354"));
    ASSERT_TRUE(Pump([&] { return Box(page, "t1354")->GetValue(); }));
    EXPECT_TRUE(RateSlider()->IsEnabled());
    EXPECT_TRUE(Pickers()[0]->IsEnabled());
    // From 22 to 6 crosses midnight and needs three lines, with the unlimited middle written out.
    // From 8 to 0 ends at midnight, so 0 becomes 86400 and one line is enough. Equal times, 9 and
    // 9, mean the whole day, and step 0 gives a rate of 0, which is not the -1 of no limit.
    const struct {
        int from;
        int to;
        int step;
        const char* text;
    } cases[] = {
        {22, 6, 3, "0:21600:131072\n21600:79200:-1\n79200:86400:131072"},
        {8, 0, 3, "28800:86400:131072"},
        {9, 9, 0, "0:86400:0"},
        {1, 2, 8, "3600:7200:1048576"},
    };
    for (const auto& row : cases) {
        Pickers()[0]->SetTime(row.from, 0, 0);
        Pickers()[1]->SetTime(row.to, 0, 0);
        RateSlider()->SetValue(row.step);
        EXPECT_EQ(page->BuildThrottleText(), row.text);
    }
    // The controls still hold the last row, so that is the text to be stored.
    page->Save();
    EXPECT_EQ(Options().at("HKLM options throttle"), "3600:7200:1048576");
}

TEST_F(OptionsPanelTest, AClickOnAKeptTextTurnsTheLimitOff)
{
    WriteSetting(MachineSettingsKey(L"options"), L"throttle", L"0:86400:100000");
    Open();
    wxCheckBox* box = Box(page, "t1354");
    ASSERT_EQ(box->Get3StateValue(), wxCHK_UNDETERMINED);
    // Loading a text the controls cannot express must not count as a change, even though the
    // slider shows the nearest lower step.
    EXPECT_FALSE(page->IsModified());
    Click(box);
    ASSERT_TRUE(Pump([&] { return box->Get3StateValue() != wxCHK_UNDETERMINED; }));
    // The click leaves the undetermined state for unticked, not ticked, so the slider's
    // approximate rate never replaces the stored 100000. Save then writes an explicit absence of a
    // limit.
    EXPECT_EQ(box->Get3StateValue(), wxCHK_UNCHECKED);
    EXPECT_TRUE(page->IsModified());
    page->Save();
    EXPECT_EQ(Options().at("HKLM options throttle"), "0:86400:-1");
}

TEST_F(OptionsPanelTest, AForcedThrottleIsShownButNeitherEditedNorSaved)
{
    // Force stores the number 0 and sets the mark, and the next line replaces the number with the
    // text. In the other order the page would find 0 instead of a window.
    Force(L"options", L"throttle", 0);
    WriteSetting(MachineSettingsKey(L"options"), L"throttle", L"3600:7200:32768");
    Open();
    EXPECT_EQ(Shown(), "on 01:00-02:00 step 1");
    EXPECT_FALSE(Box(page, "t1354")->IsEnabled());
    EXPECT_FALSE(RateSlider()->IsEnabled());
    EXPECT_FALSE(Pickers()[0]->IsEnabled());
}

} // namespace
