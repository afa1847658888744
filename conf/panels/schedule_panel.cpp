/*
 * Builds the schedule page, fills it from the stored settings and writes it back on request. The
 * constructor creates the controls, lays them out and calls LoadValues last; afterwards the event
 * handlers only switch which controls are enabled or visible, and nothing is stored until Save.
 * IsModified and Save apply the same conversions between what is shown and what is stored, weeks
 * to days and backups a day to minutes, so that the two agree on a value. Write permission is
 * asked through small pairs of functions, which decide both what is enabled and what is compared
 * or saved.
 */
#include "conf/panels/schedule_panel.h"

#include "client/settings/option_accessors.h"
#include "client/settings/schedule_accessors.h"
#include "conf/app/group_box.h"
#include "conf/app/time_picker_ctrl.h"
#include "conf/app/wrapping_sizer.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/security/user_admin.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <climits>

namespace {

// The ids tie the controls to the event table below; the other controls need no id because nothing
// listens to them.
constexpr int AutomaticRadioId = 100;
constexpr int ScheduledRadioId = 101;
constexpr int RepeatChoiceId = 102;
constexpr int Gap = 7;
constexpr int MinutesPerDay = 1440;
constexpr int DaysPerWeek = 7;

// Who may write a setting: neither forced by the server configuration nor
// in a key this user may not write.
struct Permission {
    // Function pointers, not stored answers: each call of Writable asks again, so Save goes by the
    // permission at the time of saving and not by the one found when the page was built.
    bool (*forced)();
    bool (*readOnly)();
    bool Writable() const { return !forced() && !readOnly(); }
};

constexpr Permission Automatic{IsAutomaticForced, IsAutomaticReadOnly};
constexpr Permission MaxLoad{IsAutomaticMaxLoadForced, IsAutomaticMaxLoadReadOnly};
constexpr Permission MinIdle{IsAutomaticMinIdleForced, IsAutomaticMinIdleReadOnly};
constexpr Permission Interval{IsAutomaticIntervalForced, IsAutomaticIntervalReadOnly};
// One setting behind two controls, since the repeat choice and the every spin together make up the
// interval in days.
constexpr Permission ScheduledInterval{IsScheduledIntervalForced, IsScheduledIntervalReadOnly};
constexpr Permission ScheduledTime{IsScheduledTimeForced, IsScheduledTimeReadOnly};
constexpr Permission ScheduledDay{IsScheduledDayForced, IsScheduledDayReadOnly};
constexpr Permission Suspend{IsSuspendForced, IsSuspendReadOnly};

// A spin over minimum to maximum that also takes value, so that a stored
// value out of range is shown as it is.
wxSpinCtrl* MakeSpin(wxWindow* parent, int minimum, int maximum, std::int64_t stored, long style = 0)
{
    // Clamped while still 64 bits wide, because a plain cast of a larger number would turn it into
    // an unrelated one.
    const int value = int(std::clamp<std::int64_t>(stored, INT_MIN, INT_MAX));
    // The range stretches just far enough to hold the value: for limits of 1 and 180, a stored 0
    // gives 0 to 180 and a stored 250 gives 1 to 250. Without this the control would pull the
    // value into its limits, and Save would then change a setting the user never touched.
    auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS | style, std::min(minimum, value), std::max(maximum, value), value);
    spin->SetMinSize(wxSize(std::max(50, spin->GetBestSize().GetWidth()), -1));
    return spin;
}

// Whole backups that fit into a day: 240 minutes give 6, 420 give 3 with the remainder dropped.
// Intervals from 120 to 1440 yield 12 down to 1, the limits of the spin; others, such as 60, yield
// 1. The result is never 0, which matters because IsModified and Save divide by the spin's value.
int BackupsPerDay(int intervalMinutes)
{
    return intervalMinutes >= 120 && intervalMinutes <= MinutesPerDay ? MinutesPerDay / intervalMinutes : 1;
}

} // namespace

// The repeat choice is a child of the scheduled box, not of the panel, yet its event arrives here
// because command events climb through the parent windows.
wxBEGIN_EVENT_TABLE(SchedulePanel, wxScrolledWindow)
    EVT_RADIOBUTTON(AutomaticRadioId, SchedulePanel::OnRadioButton)
    EVT_RADIOBUTTON(ScheduledRadioId, SchedulePanel::OnRadioButton)
    EVT_COMBOBOX(RepeatChoiceId, SchedulePanel::OnRepeatChoice)
wxEND_EVENT_TABLE()

SchedulePanel::SchedulePanel(wxWindow* parent) : wxScrolledWindow(parent, wxID_ANY)
{
    // The group style opens a new radio group here. The scheduled button is created later without
    // it and so joins this group, which makes the two exclude each other.
    automaticRadio = new wxRadioButton(this, AutomaticRadioId, LoadBrandingText(TextId::BackUpAutomatically),
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* automaticSizer =
        new wxStaticBoxSizer(new GroupBox(this, LoadBrandingText(TextId::AutomaticBackups)), wxVERTICAL);
    // The controls of this section are created as children of the box, not of the panel, so
    // disabling the box takes them along.
    automaticBox = automaticSizer->GetStaticBox();
    loadSpin = MakeSpin(automaticBox, 0, 100, GetAutomaticMaxLoad());
    loadLabel = new wxStaticText(automaticBox, wxID_ANY, LoadBrandingText(TextId::HighestProcessorLoad));
    idleSpin = MakeSpin(automaticBox, 1, 180, GetAutomaticMinIdle());
    idleLabel = new wxStaticText(automaticBox, wxID_ANY, LoadBrandingText(TextId::MinutesWithoutUseOfComputerBefore));
    perDaySpin = MakeSpin(automaticBox, 1, 12, BackupsPerDay(GetAutomaticInterval()));
    perDayLabel = new wxStaticText(automaticBox, wxID_ANY, LoadBrandingText(TextId::BackupsDay));
    auto* automaticGrid = new wxFlexGridSizer(2, Gap, 14);
    // The label column takes the spare width, which gives the wrapping sizers room to reflow long
    // texts.
    automaticGrid->AddGrowableCol(1);
    for (const auto& [spin, label] : {std::pair{loadSpin, loadLabel}, {idleSpin, idleLabel}, {perDaySpin, perDayLabel}}) {
        automaticGrid->Add(spin, 0, wxALIGN_CENTRE_VERTICAL);
        automaticGrid->Add(new wxWrappingSizer(label, 0), 0, wxEXPAND | wxALIGN_CENTRE_VERTICAL);
    }
    automaticSizer->Add(automaticGrid, 0, wxEXPAND | wxALL, Gap);

    scheduledRadio = new wxRadioButton(this, ScheduledRadioId, LoadBrandingText(TextId::BackUpOnSchedule));
    auto* scheduledSizer =
        new wxStaticBoxSizer(new GroupBox(this, LoadBrandingText(TextId::ScheduledBackups)), wxVERTICAL);
    scheduledBox = scheduledSizer->GetStaticBox();
    // The order is relied on elsewhere: IsWeekly and LoadValues take index 1 as weekly.
    const wxString repeats[] = {LoadBrandingText(TextId::Daily), LoadBrandingText(TextId::Weekly)};
    repeatChoice = new wxComboBox(scheduledBox, RepeatChoiceId, repeats[0], wxDefaultPosition, wxDefaultSize, 2,
                                  repeats, wxCB_READONLY | wxCB_DROPDOWN);
    timeLabel = new wxStaticText(scheduledBox, wxID_ANY, LoadBrandingText(TextId::At));
    timePicker = new TimePickerCtrl(scheduledBox, wxID_ANY);
    dayLabel = new wxStaticText(scheduledBox, wxID_ANY, LoadBrandingText(TextId::On));
    // Sunday first: the item index is the stored weekday.
    const wxString days[] = {LoadBrandingText(TextId::Sunday),   LoadBrandingText(TextId::Monday),
                             LoadBrandingText(TextId::Tuesday),  LoadBrandingText(TextId::Wednesday),
                             LoadBrandingText(TextId::Thursday), LoadBrandingText(TextId::Friday),
                             LoadBrandingText(TextId::Saturday)};
    dayChoice = new wxComboBox(scheduledBox, wxID_ANY, days[0], wxDefaultPosition, wxDefaultSize, 7, days,
                               wxCB_READONLY | wxCB_DROPDOWN);
    everyLabel = new wxStaticText(scheduledBox, wxID_ANY, LoadBrandingText(TextId::Every));
    const std::int64_t interval = GetScheduledInterval();
    // Whole weeks are shown as weeks and other intervals as days: 14 becomes 2, and 10 stays 10.
    // LoadValues works out the same number again, so the range fixed here already has room for it.
    everySpin = MakeSpin(scheduledBox, 1, DaysPerWeek, interval % DaysPerWeek == 0 ? interval / DaysPerWeek : interval,
                         wxSP_WRAP);
    unitLabel = new wxStaticText(scheduledBox, wxID_ANY, LoadBrandingText(TextId::Days));
    auto* whenRow = new wxBoxSizer(wxHORIZONTAL);
    whenRow->Add(timeLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    whenRow->Add(timePicker, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, Gap);
    whenRow->Add(dayLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    whenRow->Add(dayChoice, 0, wxALIGN_CENTRE_VERTICAL);
    auto* everyRow = new wxBoxSizer(wxHORIZONTAL);
    everyRow->Add(everyLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    everyRow->Add(everySpin, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    everyRow->Add(unitLabel, 0, wxALIGN_CENTRE_VERTICAL);
    auto* scheduledGrid = new wxFlexGridSizer(2, 5, 14);
    scheduledGrid->AddGrowableCol(1);
    scheduledGrid->Add(repeatChoice, 0, wxALIGN_CENTRE_VERTICAL);
    scheduledGrid->Add(whenRow, 0, wxEXPAND);
    // Fills the first cell of the second row, so that the every row lands below the time and
    // weekday and not below the repeat choice.
    scheduledGrid->AddSpacer(0);
    scheduledGrid->Add(everyRow, 0, wxEXPAND);
    scheduledSizer->Add(scheduledGrid, 0, wxEXPAND | wxALL, Gap);

    suspendBox = new wxCheckBox(this, wxID_ANY, LoadBrandingText(TextId::SuspendBackupsBox));
    warningSpin = MakeSpin(this, 1, 30, GetWarningDays());
    warningLabel = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::DaysWithoutBackupBeforeYouAre));
    auto* warningGrid = new wxFlexGridSizer(2, Gap, 14);
    warningGrid->Add(warningSpin, 0, wxALIGN_CENTRE_VERTICAL);
    warningGrid->Add(warningLabel, 0, wxALIGN_CENTRE_VERTICAL);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(Gap);
    // The settings are the machine's: say why they are closed to this user.
    if (!IsUserAdmin()) {
        column->Add(
            new wxWrappingSizer(
                new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::ScheduleAndSuspendingOfBackupsApply)), 0),
            0, wxEXPAND | wxLEFT | wxRIGHT, Gap);
        column->AddSpacer(Gap);
    }
    column->Add(automaticRadio, 0, wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(Gap);
    column->Add(automaticSizer, 0, wxEXPAND | wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(Gap);
    column->Add(scheduledRadio, 0, wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(Gap);
    column->Add(scheduledSizer, 0, wxEXPAND | wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(Gap);
    column->Add(suspendBox, 0, wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(14);
    column->Add(warningGrid, 0, wxLEFT | wxRIGHT, Gap);
    column->AddSpacer(Gap);
    SetSizer(column);
    SetScrollRate(5, 5);

    // Both buttons show one yes-or-no setting, so they are enabled or disabled together.
    const bool mayChooseMode = Automatic.Writable();
    automaticRadio->Enable(mayChooseMode);
    scheduledRadio->Enable(mayChooseMode);
    suspendBox->Enable(Suspend.Writable());
    // A per-user value: the user may always write it unless it is forced.
    warningSpin->Enable(!IsWarningDaysForced());
    // Must come after all controls exist, since it sets values, enables and hides across the whole
    // page.
    LoadValues();
}

// Setting a control from code sends no command event here, so the handlers do not run; the
// enabling and the daily or weekly layout are therefore applied explicitly.
void SchedulePanel::LoadValues()
{
    const std::int64_t interval = GetScheduledInterval();
    const bool weekly = interval % DaysPerWeek == 0;
    if (GetAutomatic()) {
        automaticRadio->SetValue(true);
        EnableAutomaticControls(true);
        EnableScheduledControls(false);
    } else {
        scheduledRadio->SetValue(true);
        EnableAutomaticControls(false);
        EnableScheduledControls(true);
    }
    repeatChoice->SetSelection(weekly ? 1 : 0);
    timePicker->SetValue(GetScheduledTime());
    dayChoice->SetSelection(GetScheduledDay());
    // The same conversion as in the constructor, clamped to int as MakeSpin does, so the value
    // lies within the spin's widened range.
    everySpin->SetValue(int(std::clamp<std::int64_t>(weekly ? interval / DaysPerWeek : interval, INT_MIN, INT_MAX)));
    if (weekly)
        ShowWeeklyControls();
    else
        ShowDailyControls();
    suspendBox->SetValue(GetSuspend());
}

// The box and labels follow the chosen mode alone, while each input also needs its own write
// permission. Switching the mode thus cannot open a control whose setting is closed to this user.
void SchedulePanel::EnableAutomaticControls(bool enable)
{
    for (wxWindow* control : std::initializer_list<wxWindow*>{automaticBox, loadLabel, idleLabel, perDayLabel})
        control->Enable(enable);
    loadSpin->Enable(enable && MaxLoad.Writable());
    idleSpin->Enable(enable && MinIdle.Writable());
    perDaySpin->Enable(enable && Interval.Writable());
}

// Works like its automatic counterpart; the repeat choice and the every spin share a permission
// and so open and close together.
void SchedulePanel::EnableScheduledControls(bool enable)
{
    for (wxWindow* control : std::initializer_list<wxWindow*>{scheduledBox, timeLabel, dayLabel, everyLabel, unitLabel})
        control->Enable(enable);
    repeatChoice->Enable(enable && ScheduledInterval.Writable());
    everySpin->Enable(enable && ScheduledInterval.Writable());
    timePicker->Enable(enable && ScheduledTime.Writable());
    dayChoice->Enable(enable && ScheduledDay.Writable());
}

void SchedulePanel::ShowDailyControls()
{
    dayLabel->Hide();
    dayChoice->Hide();
    unitLabel->SetLabel(LoadBrandingText(TextId::Days));
    // Hiding a window does not move its neighbours; the sizers have to run again to give up the
    // space and to fit the changed unit label.
    Layout();
}

void SchedulePanel::ShowWeeklyControls()
{
    dayLabel->Show();
    dayChoice->Show();
    unitLabel->SetLabel(LoadBrandingText(TextId::Weeks));
    Layout();
}

bool SchedulePanel::IsWeekly() const
{
    return repeatChoice->GetSelection() == 1;
}

// Two weeks give 14, two days give 2. Seven days entered as daily also give 7, which the page
// shows as one week when it is next loaded. The widening before the multiplication keeps a large
// spin value from overflowing an int.
std::int64_t SchedulePanel::ShownInterval() const
{
    return IsWeekly() ? std::int64_t(everySpin->GetValue()) * DaysPerWeek : everySpin->GetValue();
}

// For settings inside the two boxes the permission is asked, not whether the control is enabled:
// the controls of the mode not chosen are greyed, but their values still count. The time is
// compared by time of day only, whatever date the picker's value carries.
bool SchedulePanel::IsModified() const
{
    return (automaticRadio->IsThisEnabled() && automaticRadio->GetValue() != GetAutomatic()) ||
           (ScheduledTime.Writable() && !timePicker->GetValue().IsSameTime(GetScheduledTime())) ||
           (ScheduledInterval.Writable() && ShownInterval() != GetScheduledInterval()) ||
           (ScheduledDay.Writable() && dayChoice->GetSelection() != GetScheduledDay()) ||
           (MaxLoad.Writable() && loadSpin->GetValue() != GetAutomaticMaxLoad()) ||
           (MinIdle.Writable() && idleSpin->GetValue() != GetAutomaticMinIdle()) ||
           (Interval.Writable() && MinutesPerDay / perDaySpin->GetValue() != GetAutomaticInterval()) ||
           (Suspend.Writable() && suspendBox->GetValue() != GetSuspend()) ||
           (warningSpin->IsThisEnabled() && warningSpin->GetValue() != GetWarningDays());
}

// Writes the settings of both modes, not just the chosen one, so the other mode's values survive a
// switch back. Values are written whether or not they changed.
void SchedulePanel::Save()
{
    // The automatic button alone decides: when it is off, the scheduled one is on.
    if (automaticRadio->IsThisEnabled())
        SetAutomatic(automaticRadio->GetValue());
    if (ScheduledTime.Writable())
        SetScheduledTime(timePicker->GetValue());
    if (ScheduledInterval.Writable())
        SetScheduledInterval(ShownInterval());
    // A daily schedule keeps the weekday it had.
    if (IsWeekly() && ScheduledDay.Writable())
        SetScheduledDay(dayChoice->GetSelection());
    if (MaxLoad.Writable())
        SetAutomaticMaxLoad(loadSpin->GetValue());
    if (MinIdle.Writable())
        SetAutomaticMinIdle(idleSpin->GetValue());
    // The division drops the remainder: 6 a day give 240 minutes and 7 give 205. BackupsPerDay
    // turns 205 back into 7, and each count from 1 to 12 returns as itself in this way.
    if (Interval.Writable())
        SetAutomaticInterval(MinutesPerDay / perDaySpin->GetValue());
    if (Suspend.Writable())
        SetSuspend(suspendBox->GetValue());
    // This spin has no Permission pair; its enabled state, set once in the constructor, stands for
    // the right to write.
    if (warningSpin->IsThisEnabled())
        SetWarningDays(warningSpin->GetValue());
}

// Only changes what can be edited; the values in the section being closed stay as they are.
void SchedulePanel::OnRadioButton(wxCommandEvent& event)
{
    if (event.GetId() == AutomaticRadioId) {
        EnableScheduledControls(false);
        EnableAutomaticControls(true);
    } else {
        EnableScheduledControls(true);
        EnableAutomaticControls(false);
    }
}

// The number in the every spin is kept while its unit changes, so a choice of every 2 days becomes
// every 2 weeks, and ShownInterval goes from 2 to 14.
void SchedulePanel::OnRepeatChoice(wxCommandEvent&)
{
    if (IsWeekly())
        ShowWeeklyControls();
    else
        ShowDailyControls();
}
