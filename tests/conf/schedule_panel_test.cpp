// The schedule page in the main window: how stored schedules show, what
// counts as a change, what Save writes, and what an administrator who is
// not root and an ordinary user may change.
#include "client/settings/schedule_accessors.h"
#include "conf/app/time_picker_ctrl.h"
#include "conf/panels/schedule_panel.h"
#include "client/settings/option_accessors.h"
#include "stores/state/state_database.h"
#include "tests/conf/pages_fixture.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/support/as_nobody.h"

#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

namespace {

// The values Dump reads back. One that isn't stored is missing from its map, which Saved reports
// as "<absent>".
const std::vector<std::string> SchedulingNames{"automatic", "automatic_interval", "automatic_min_idle",
                                               "automatic_max_load", "scheduled_interval", "scheduled_time",
                                               "scheduled_day"};

class SchedulePanelTest : public PagesTest {
protected:
    // Opens the page anew and finds its controls by their position among the descendants, so a
    // control added to the page or moved can shift these indexes. The first and the last spin
    // control are not kept here.
    SchedulePanel* Open()
    {
        page = OpenPage<SchedulePanel>(2);
        const std::vector<wxSpinCtrl*> spins = Descendants<wxSpinCtrl>(page);
        // An ASSERT can't be used in a function that returns a value; should the list be too
        // short, at() throws.
        EXPECT_EQ(spins.size(), 5u);
        idle = spins.at(1);
        perDay = spins.at(2);
        every = spins.at(3);
        repeat = Descendants<wxComboBox>(page).at(0);
        day = Descendants<wxComboBox>(page).at(1);
        return page;
    }
    std::string Saved(const std::string& name)
    {
        const auto values = Dump(L"scheduling", SchedulingNames);
        const auto found = values.find("HKLM scheduling " + name);
        return found == values.end() ? "<absent>" : found->second;
    }
    static void Choose(wxComboBox* box, int item)
    {
        box->SetSelection(item);
        wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(item);
        box->GetEventHandler()->ProcessEvent(event);
    }
    // The page built and worked as nobody with groups, on a machine whose
    // keys the service's set-up gave to the administrators.
    void OpenAsNobody(const std::vector<gid_t>& groups, const std::function<void()>& work)
    {
        // The database and the store are made before the thread changes its user. An ASSERT that
        // fails here leaves only this helper, not the test that called it.
        ASSERT_TRUE(PrepareStateDb());
        auto* store = new ConfigurationStore();
        // The change of user lasts as long as this object, so the page is built and work runs as
        // nobody, while checks after the helper returns run as the test's own user.
        ThreadAsNobody user(groups);
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        frame->Show();
        frame->GetNotebook()->SetSelection(2);
        page = dynamic_cast<SchedulePanel*>(frame->GetNotebook()->GetPage(2));
        work();
    }
    wxRadioButton* Radio(const char* label) { return dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByLabel(label, page)); }
    // Gives the choice and the number as one text to compare, for example "weekly 2".
    std::string Repeat() { return (repeat->GetSelection() == 1 ? "weekly " : "daily ") + std::to_string(every->GetValue()); }

    SchedulePanel* page = nullptr;
    wxSpinCtrl* idle = nullptr;
    wxSpinCtrl* perDay = nullptr;
    wxSpinCtrl* every = nullptr;
    wxComboBox* repeat = nullptr;
    wxComboBox* day = nullptr;
};

TEST_F(SchedulePanelTest, BackupsADayShowTheStoredIntervalOnlyWhenItFits)
{
    // The setting is the minutes between backups, the page shows backups a day. 1440 is one a day.
    // 300 gives 1440 / 300 = 4 in whole numbers, which stands for 360 minutes, so the page counts
    // as modified before anyone touches it. 100 would be 14 a day and is shown as 1.
    const struct {
        long stored;
        int shown;
        bool modified;
        const char* saved;
    } cases[] = {
        {1440, 1, false, "1440"},
        {300, 4, true, "360"},
        {100, 1, true, "1440"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored);
        WriteSetting(MachineSettingsKey(L"scheduling"), L"automatic_interval", row.stored);
        Open();
        EXPECT_EQ(perDay->GetValue(), row.shown);
        EXPECT_EQ(page->IsModified(), row.modified);
        page->Save();
        EXPECT_EQ(Saved("automatic_interval"), row.saved);
        EXPECT_FALSE(page->IsModified());
        // The next round needs a page built from its own stored value.
        DestroyTopLevelWindows();
    }
}

TEST_F(SchedulePanelTest, AnIntervalInWholeWeeksIsWeeklyAndOneOutOfRangeStaysAsItIs)
{
    // The interval is in days: 14 is 2 * 7 and shows as two weeks, while 10 is longer than a week
    // but not a whole number of weeks and stays daily.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"7", "weekly 1"}, {"14", "weekly 2"}, {"3", "daily 3"}, {"10", "daily 10"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored);
        WriteSetting(MachineSettingsKey(L"scheduling"), L"scheduled_interval", row.stored);
        Open();
        EXPECT_EQ(Repeat(), row.shown);
        // rfind with position 0 tests for the prefix: the day choice belongs to weekly schedules
        // only.
        EXPECT_EQ(day->IsShown(), std::string(row.shown).rfind("weekly", 0) == 0);
        EXPECT_FALSE(page->IsModified());
        page->Save();
        EXPECT_EQ(Saved("scheduled_interval"), row.stored);
        DestroyTopLevelWindows();
    }
}

TEST_F(SchedulePanelTest, WeeklyToDailyHidesTheDayAndSaveKeepsIt)
{
    WriteSetting(MachineSettingsKey(L"scheduling"), L"scheduled_interval", L"14");
    WriteSetting(MachineSettingsKey(L"scheduling"), L"scheduled_day", 3L);
    Open();
    ASSERT_EQ(day->GetSelection(), 3);
    // The day is set without an event, but the repeat choice goes through Choose, because the page
    // must react to it by hiding the day.
    day->SetSelection(5);
    Choose(repeat, 0);
    EXPECT_FALSE(day->IsShown());
    EXPECT_EQ(dynamic_cast<wxStaticText*>(wxWindow::FindWindowByLabel("t1173", page)) != nullptr, true);
    every->SetValue(2);
    // The hidden day still differs from the stored one.
    EXPECT_TRUE(page->IsModified());
    page->Save();
    EXPECT_EQ(Saved("scheduled_interval"), "2");
    // A daily schedule leaves the stored day alone, so the 5 in the hidden choice still differs
    // from 3 and the page stays modified after Save.
    EXPECT_EQ(Saved("scheduled_day"), "3");
    EXPECT_TRUE(page->IsModified());
}

TEST_F(SchedulePanelTest, SaveStartsTheScheduleAfreshAndKeepsAnIdleTimeOfZero)
{
    WriteSetting(MachineSettingsKey(L"scheduling"), L"automatic_min_idle", L"0");
    // A time other than zero is stored first, so that the reset by Save can be seen.
    ASSERT_TRUE(SetLastScheduledBackup(wxDateTime(time_t(1700000000))));
    Open();
    // No idle time needed: the gate is off, and stays off.
    EXPECT_EQ(idle->GetValue(), 0);
    EXPECT_FALSE(page->IsModified());
    page->Save();
    EXPECT_EQ(Saved("automatic_min_idle"), "0");
    // No time was stored before; Save writes the one the page shows, midnight.
    EXPECT_EQ(Saved("scheduled_time"), "00:00:00");
    EXPECT_EQ(GetLastScheduledBackup().GetTicks(), 0);
}

TEST_F(SchedulePanelTest, AForcedModeDisablesBothRadiosAndShowsItself)
{
    // Forcing automatic to 0 picks the scheduled mode. The time is forced too, so its field is
    // closed, while the interval isn't and stays open. The idle time belongs to the automatic mode
    // and is closed with it.
    Force(L"scheduling", L"automatic", 0);
    Force(L"scheduling", L"scheduled_time", 0);
    WriteSetting(MachineSettingsKey(L"scheduling"), L"scheduled_time", L"21:30:00");
    Open();
    auto* automatic = dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByLabel("t1601", page));
    auto* scheduled = dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByLabel("t1605", page));
    EXPECT_FALSE(automatic->IsEnabled());
    EXPECT_FALSE(scheduled->IsEnabled());
    EXPECT_TRUE(scheduled->GetValue());
    EXPECT_TRUE(every->IsEnabled());
    EXPECT_FALSE(idle->IsEnabled());
    TimePickerCtrl* time = Descendants<TimePickerCtrl>(page).at(0);
    EXPECT_EQ(time->GetText(), "21:30");
    EXPECT_FALSE(time->IsEnabled());
    page->Save();
    EXPECT_EQ(Saved("automatic"), "0");
    EXPECT_EQ(Saved("scheduled_time"), "21:30:00");
}

// The schedule and suspending backups are the machine's: closed to an
// ordinary user, with the reason on the page; the warning is the user's own.
TEST_F(SchedulePanelTest, AnOrdinaryUserIsToldWhyTheScheduleIsClosed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to build the page as another user";
    // The page reads from both keys, the schedule from one and the suspending of backups from the
    // other, so both must be closed to the user.
    GiveToAdministrators(L"scheduling");
    GiveToAdministrators(L"options");
    OpenAsNobody({}, [&] {
        EXPECT_NE(FindLabelled<wxStaticText>(page, "t1871"), nullptr) << "no word of why";
        EXPECT_FALSE(Radio("t1601")->IsEnabled());
        EXPECT_FALSE(Radio("t1605")->IsEnabled());
        EXPECT_FALSE(Box(page, "t1736")->IsEnabled());
        EXPECT_TRUE(Descendants<wxSpinCtrl>(page).at(4)->IsEnabled());
        page->Save();
    });
    // Nothing was stored beforehand, so a single value written by Save would show here.
    EXPECT_EQ(Dump(L"scheduling", SchedulingNames), (std::map<std::string, std::string>{}));
}

TEST_F(SchedulePanelTest, AnAdministratorWhoIsNotRootSchedulesAndSuspendsBackups)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to build the page as another user";
    // The group returned is the one nobody is given below; membership in it is what sets this test
    // apart from the one before.
    const gid_t administrators = GiveToAdministrators(L"scheduling");
    GiveToAdministrators(L"options");
    OpenAsNobody({administrators}, [&] {
        EXPECT_EQ(FindLabelled<wxStaticText>(page, "t1871"), nullptr);
        ASSERT_TRUE(Radio("t1605")->IsEnabled());
        Click(Radio("t1605"));
        // The click arrives through the event loop, so each control must show its new state before
        // the next step.
        ASSERT_TRUE(Pump([&] { return Radio("t1605")->GetValue(); }));
        Click(Box(page, "t1736"));
        ASSERT_TRUE(Pump([&] { return Box(page, "t1736")->GetValue(); }));
        EXPECT_TRUE(page->IsModified());
        page->Save();
    });
    EXPECT_EQ(Saved("automatic"), "0");
    EXPECT_TRUE(GetSuspend());
}

} // namespace
