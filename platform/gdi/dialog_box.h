// Dialogs from resource tables: a table gives each control's id, kind,
// place and size in dialog units, and text; DialogBoxParamW makes the
// dialog's controls as state in memory, hands the procedure its messages,
// and lets the window backend show them (its runDialog) until the
// procedure calls EndDialog. Modeless dialogs (CreateDialogParamW) belong
// to a window thread (window_threads.h). The backend draws what the state says and
// turns the user's clicks into the same calls a test makes.
//
// Without a backend that shows dialogs, the headless driver a test sets
// plays the user; without one either, DialogBoxParamW fails.
//
// A dialog is one object shared by the module that made it and the host
// that shows it; both reach it through this class only.
//
// Thread-safety: a dialog is used by the thread that runs it, as in Windows.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// WM_COMMAND is window_messages.h's.
constexpr std::uint32_t WM_INITDIALOG = 0x0110;
constexpr std::uint32_t WM_NOTIFY = 0x004E;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr unsigned BN_CLICKED = 0;
constexpr unsigned LBN_SELCHANGE = 1;
constexpr int MCN_GETDAYSTATE = -747;
constexpr int MCN_SELCHANGE = -749;
// Progress bars: lParam the new upper end, wParam the lower.
constexpr std::uint32_t PBM_SETRANGE32 = 0x0406;
// wParam the new position; answers the one before.
constexpr std::uint32_t PBM_SETPOS = 0x0402;

// Month calendars: a day as the calendar's messages carry it (the time of
// day is not used).
struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// A calendar day in local time.
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
    friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

CalendarDay DayOfSystemTime(const SYSTEMTIME& time);
// Midnight of the day.
SYSTEMTIME SystemTimeOfDay(CalendarDay day);
using MONTHDAYSTATE = DWORD;
// lParam: the SYSTEMTIME to fill.
constexpr std::uint32_t MCM_GETCURSEL = 0x1001;
// lParam: the day to select; FALSE outside the range.
constexpr std::uint32_t MCM_SETCURSEL = 0x1002;
// wParam GMR_DAYSTATE, lParam two SYSTEMTIMEs filled with the first day
// of the first and the last day of the last month shown, partly or not;
// answers the number of those months.
constexpr std::uint32_t MCM_GETMONTHRANGE = 0x1007;
// wParam the count of masks, lParam the MONTHDAYSTATE masks (bit n: day
// n + 1 bold) of the months from the first that MCM_GETMONTHRANGE gives.
constexpr std::uint32_t MCM_SETDAYSTATE = 0x1008;
// wParam GDTR_MIN | GDTR_MAX, lParam the two SYSTEMTIMEs of the range.
constexpr std::uint32_t MCM_SETRANGE = 0x1012;
constexpr std::uint64_t GMR_DAYSTATE = 1;
constexpr std::uint64_t GDTR_MIN = 1;
constexpr std::uint64_t GDTR_MAX = 2;

enum class DialogControlKind { RadioButton, Calendar, ListBox, Static, DefaultButton, Button, ProgressBar, Icon };

// A row of a dialog's resource table. Texts from the branding module are
// set by the procedure; the table holds only the fixed ones ("OK").
struct DialogControlTemplate {
    int id;
    DialogControlKind kind;
    int x, y, width, height;
    const wchar_t* text = L"";
};

struct DialogTemplate {
    int id;
    int width, height;
    std::vector<DialogControlTemplate> controls;
    // Placed with its centre under the mouse pointer, else over its parent.
    bool centreOnMouse = false;
};



struct ListEntry {
    std::wstring text;
    std::int64_t data;
};

struct DialogControl {
    DialogControlTemplate place;
    std::wstring text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    // List boxes.
    std::vector<ListEntry> entries;
    int selection = -1;
    // Calendars: the selectable days, the chosen one, and the shown
    // month's bold days (bit n: day n + 1).
    CalendarDay first, last, chosen;
    CalendarDay markedMonth;
    std::uint32_t marks = 0;
    // Progress bars.
    int rangeLow = 0;
    int rangeHigh = 100;
    int position = 0;
};

class Dialog;
using DLGPROC = std::intptr_t (*)(Dialog* dialog, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

// What WM_NOTIFY's lParam points at.
struct DialogNotification {
    int id;
    int code;
    // MCN_GETDAYSTATE: the month asked for and its marks, to be filled.
    CalendarDay month;
    std::uint32_t marks;
};

class Dialog {
public:
    // The controls of the table; WM_INITDIALOG is its maker's to send.
    Dialog(const DialogTemplate& resource, DLGPROC procedure);

    const DialogTemplate& Resource() const { return resource; }
    std::wstring title;
    // A modeless dialog is created hidden; ShowWindow shows it.
    bool shown = false;
    // The window thread of a modeless dialog; null for a modal one.
    void* thread = nullptr;
    // The dialog's size now, in dialog units.
    int width, height;
    void* userData = nullptr;

    // Null for an id the table does not have.
    DialogControl* Control(int id);
    const std::vector<DialogControl>& Controls() const { return controls; }

    std::intptr_t Send(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    bool Ended() const { return ended; }
    std::intptr_t Result() const { return result; }
    void End(std::intptr_t value);

    // The user's acts, which a backend or a headless driver calls; each is
    // refused (false) when the control is missing, hidden or disabled.
    bool Click(int id);
    bool SelectEntry(int id, int index);
    // A day outside the calendar's range is moved into it.
    bool SelectDay(int id, CalendarDay day);
    // The calendar shows another month: its marks come from the procedure.
    bool ShowMonth(int id, CalendarDay month);

private:
    bool Usable(const DialogControl* control) const;

    DialogTemplate resource;
    DLGPROC procedure;
    std::vector<DialogControl> controls;
    bool ended = false;
    std::intptr_t result = 0;
};

// The dialog's result, or -1 with ERROR_NOT_SUPPORTED when nothing can
// show it.
std::intptr_t DialogBoxParamW(const DialogTemplate& resource, void* parent, DLGPROC procedure, std::int64_t parameter);
BOOL EndDialog(Dialog* dialog, std::intptr_t result);

// A control's text; FALSE for an id the dialog does not have.
BOOL SetDlgItemTextW(Dialog* dialog, int id, const wchar_t* text);
// The messages a control answers here: a progress bar's PBM_SETRANGE32
// and PBM_SETPOS (its position kept inside its range), a calendar's
// MCM_SETRANGE, MCM_GETCURSEL, MCM_SETCURSEL, MCM_GETMONTHRANGE and
// MCM_SETDAYSTATE (the calendar shows the selected day's month, and the
// months beside it partly). 0 for anything else.
std::intptr_t SendDlgItemMessageW(Dialog* dialog, int id, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam);

// For tests: plays the user of every dialog run without a backend, until
// it returns (a dialog not ended by then ends with IDCANCEL). Empty: none.
void SetHeadlessDialogDriver(std::function<void(Dialog&)> driver);
