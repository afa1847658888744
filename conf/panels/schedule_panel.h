// The third page of the main window: when backups run. Automatically,
// while the machine is idle and lightly loaded, a number of times a day;
// or on a schedule, daily or weekly at a time of day, every so many days
// or weeks. Beside them the switch that suspends backups and the days
// after which the user is warned that none ran. The service's scheduler
// reads the same settings.
//
// A control whose setting the server configuration forces, or that this
// user may not write, is disabled and is neither saved nor compared; a user
// who is not an administrator reads at the top of the page why. A
// stored number outside its control's range (no idle time needed, every
// ten days) is shown as it is and saved unchanged until the user changes
// it; the backups a day show only the intervals of 2 to 24 hours, as 1
// otherwise. The page scrolls when the window is too small for it.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/scrolwin.h>

#include <cstdint>

class TimePickerCtrl;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticBox;
class wxStaticText;

class SchedulePanel : public wxScrolledWindow {
public:
    explicit SchedulePanel(wxWindow* parent);

    // A control that is saved differs from its stored value.
    bool IsModified() const;
    // Writes every setting that may be written.
    void Save();

private:
    void LoadValues();
    void EnableAutomaticControls(bool enable);
    void EnableScheduledControls(bool enable);
    void ShowDailyControls();
    void ShowWeeklyControls();
    bool IsWeekly() const;
    // The interval in days the repeat choice and the every spin stand for.
    std::int64_t ShownInterval() const;

    void OnRadioButton(wxCommandEvent& event);
    void OnRepeatChoice(wxCommandEvent& event);

    wxRadioButton* automaticRadio;
    wxStaticBox* automaticBox;
    wxSpinCtrl* loadSpin;
    wxStaticText* loadLabel;
    wxSpinCtrl* idleSpin;
    wxStaticText* idleLabel;
    wxSpinCtrl* perDaySpin;
    wxStaticText* perDayLabel;
    wxRadioButton* scheduledRadio;
    wxStaticBox* scheduledBox;
    wxComboBox* repeatChoice;
    wxStaticText* timeLabel;
    TimePickerCtrl* timePicker;
    wxStaticText* dayLabel;
    wxComboBox* dayChoice;
    wxStaticText* everyLabel;
    wxSpinCtrl* everySpin;
    wxStaticText* unitLabel;
    wxCheckBox* suspendBox;
    wxSpinCtrl* warningSpin;
    wxStaticText* warningLabel;

    wxDECLARE_EVENT_TABLE();
};
