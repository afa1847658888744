/*
 * Runs dialogs as state in memory. DialogBoxParamW builds a Dialog from its template, sends
 * WM_INITDIALOG and passes the dialog to the backend's runDialog or, without one, to the headless
 * driver. Click, SelectEntry and SelectDay change a control first and then notify the procedure,
 * so that it reads the new state. EndDialog only records the result; whoever runs the dialog has
 * to look at Ended. SendDlgItemMessageW works on the same control state for calendars and progress
 * bars.
 */
#include "platform/gdi/dialog_box.h"

#include "platform/base/last_error.h"
#include "platform/desktop/window_messages.h"
#include "platform/gdi/window_backend.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

// The one driver of the process, made at the first call, so that it can be set however early that
// call comes.
std::function<void(Dialog&)>& HeadlessDriver()
{
    static std::function<void(Dialog&)> driver;
    return driver;
}

CalendarDay Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become January 2024.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

} // namespace

Dialog::Dialog(const DialogTemplate& resource, DLGPROC procedure)
    : width(resource.width), height(resource.height), resource(resource),
      procedure(procedure)
{
    for (const DialogControlTemplate& place : resource.controls) {
        DialogControl control;
        control.place = place;
        control.text = place.text;
        // A calendar starts on today, as the system's does.
        if (place.kind == DialogControlKind::Calendar)
            control.chosen = Today();
        controls.push_back(std::move(control));
    }
}

// Gives the first control with the id, if several share it. The pointer goes into a vector that is
// filled only by the constructor, so it holds across a Send.
DialogControl* Dialog::Control(int id)
{
    for (DialogControl& control : controls) {
        if (control.place.id == id)
            return &control;
    }
    return nullptr;
}

std::intptr_t Dialog::Send(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    return procedure(this, message, wParam, lParam);
}

// Returns to the caller at once. A second call replaces the result, and from the first on Usable
// turns clicks and selections away.
void Dialog::End(std::intptr_t value)
{
    ended = true;
    result = value;
}

bool Dialog::Usable(const DialogControl* control) const
{
    return control && control->visible && control->enabled && !ended;
}

bool Dialog::Click(int id)
{
    DialogControl* clicked = Control(id);
    if (!Usable(clicked))
        return false;
    // Auto radio buttons: the clicked one of the dialog's radio buttons
    // alone is checked.
    if (clicked->place.kind == DialogControlKind::RadioButton) {
        for (DialogControl& control : controls) {
            if (control.place.kind == DialogControlKind::RadioButton)
                control.checked = &control == clicked;
        }
    }
    // The notification code goes above bit 16 and the id below it. The cast to 16 bits keeps a
    // negative id from spilling into the code.
    Send(WM_COMMAND, std::uint64_t(BN_CLICKED) << 16 | std::uint16_t(id), 0);
    // True says that the click was delivered; what the procedure answered is not passed on.
    return true;
}

bool Dialog::SelectEntry(int id, int index)
{
    DialogControl* list = Control(id);
    // An index of -1 clears the selection, so three entries allow -1 to 2. Without the cast to
    // int, -1 would be compared as a huge unsigned number and refused.
    if (!Usable(list) || index < -1 || index >= int(list->entries.size()))
        return false;
    list->selection = index;
    // With LBN_SELCHANGE 1 and id 5, wParam is 0x10005. It is sent even when the index is the one
    // already selected.
    Send(WM_COMMAND, std::uint64_t(LBN_SELCHANGE) << 16 | std::uint16_t(id), 0);
    return true;
}

bool Dialog::SelectDay(int id, CalendarDay day)
{
    DialogControl* calendar = Control(id);
    if (!Usable(calendar))
        return false;
    // Kept before the choice is overwritten, to tell below whether the month changed.
    const CalendarDay shown = calendar->chosen;
    calendar->chosen = std::clamp(day, calendar->first, calendar->last);
    // The calendar turns to the chosen day's month and asks for its marks.
    if (calendar->chosen.year != shown.year || calendar->chosen.month != shown.month)
        ShowMonth(id, calendar->chosen);
    // Lives on the stack, so the procedure may use the pointer only until Send returns.
    DialogNotification notification{id, MCN_SELCHANGE, {}, 0};
    Send(WM_NOTIFY, std::uint64_t(id), reinterpret_cast<std::int64_t>(&notification));
    return true;
}

// Sends an empty mask that the procedure fills through lParam, then copies it into the control. A
// procedure that ignores the request leaves the month without bold days. The day asked for is
// always the first, as in the markedMonth that MCM_SETDAYSTATE stores.
bool Dialog::ShowMonth(int id, CalendarDay month)
{
    DialogControl* calendar = Control(id);
    if (!calendar)
        return false;
    DialogNotification notification{id, MCN_GETDAYSTATE, {month.year, month.month, 1}, 0};
    Send(WM_NOTIFY, std::uint64_t(id), reinterpret_cast<std::int64_t>(&notification));
    calendar->markedMonth = notification.month;
    calendar->marks = notification.marks;
    return true;
}

std::intptr_t DialogBoxParamW(const DialogTemplate& resource, void* parent, DLGPROC procedure, std::int64_t parameter)
{
    const WindowBackend* backend = GetWindowBackend();
    if (backend && backend->runDialog) {
        Dialog dialog(resource, procedure);
        dialog.Send(WM_INITDIALOG, 0, parameter);
        // The procedure may end the dialog while it handles WM_INITDIALOG; the dialog is then
        // never shown and its result counts at once.
        return dialog.Ended() ? dialog.Result() : backend->runDialog(&dialog, parent);
    }
    // Tested before a Dialog is made, so on failure the procedure gets no message at all.
    if (!HeadlessDriver()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    Dialog dialog(resource, procedure);
    dialog.Send(WM_INITDIALOG, 0, parameter);
    if (!dialog.Ended())
        HeadlessDriver()(dialog);
    return dialog.Ended() ? dialog.Result() : IDCANCEL;
}

BOOL EndDialog(Dialog* dialog, std::intptr_t result)
{
    dialog->End(result);
    return TRUE;
}

BOOL SetDlgItemTextW(Dialog* dialog, int id, const wchar_t* text)
{
    DialogControl* control = dialog->Control(id);
    if (!control)
        return FALSE;
    control->text = text ? text : L"";
    return TRUE;
}

namespace {

// The day is dropped: 15 January 2024 gives 1 December 2023.
CalendarDay MonthBefore(CalendarDay day)
{
    return day.month == 1 ? CalendarDay{day.year - 1, 12, 1} : CalendarDay{day.year, day.month - 1, 1};
}

CalendarDay MonthAfter(CalendarDay day)
{
    return day.month == 12 ? CalendarDay{day.year + 1, 1, 1} : CalendarDay{day.year, day.month + 1, 1};
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int DaysInMonth(CalendarDay month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (month.year % 4 == 0 && month.year % 100 != 0) || month.year % 400 == 0;
    return days[month.month - 1] + (month.month == 2 && leap ? 1 : 0);
}

// lParam carries an address whose meaning depends on the message: one SYSTEMTIME, two of them, or
// an array of masks. The caller must supply as many as the message uses.
std::intptr_t SendCalendarMessage(DialogControl* calendar, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam)
{
    auto* times = reinterpret_cast<SYSTEMTIME*>(lParam);
    const CalendarDay shownMonth{calendar->chosen.year, calendar->chosen.month, 1};
    switch (message) {
    case MCM_SETRANGE:
        if (wParam & GDTR_MIN)
            calendar->first = DayOfSystemTime(times[0]);
        if (wParam & GDTR_MAX)
            calendar->last = DayOfSystemTime(times[1]);
        // std::clamp needs an upper bound not below the lower one, which std::max ensures when
        // just one end has been set. With first at 1 May 2024 and last still all zeros, the chosen
        // day becomes 1 May 2024.
        calendar->chosen = std::clamp(calendar->chosen, calendar->first, std::max(calendar->first, calendar->last));
        return TRUE;
    case MCM_GETCURSEL:
        *times = SystemTimeOfDay(calendar->chosen);
        return TRUE;
    case MCM_SETCURSEL: {
        const CalendarDay day = DayOfSystemTime(*times);
        // A day outside the range leaves the choice as it was, where SelectDay would move it
        // inside. The procedure is not notified here.
        if (day < calendar->first || calendar->last < day)
            return FALSE;
        calendar->chosen = day;
        return TRUE;
    }
    case MCM_GETMONTHRANGE: {
        if (wParam != GMR_DAYSTATE)
            return 0;
        // With 15 January 2024 chosen, the range runs from 1 December 2023 to 29 February 2024.
        const CalendarDay lastMonth = MonthAfter(shownMonth);
        times[0] = SystemTimeOfDay(MonthBefore(shownMonth));
        times[1] = SystemTimeOfDay({lastMonth.year, lastMonth.month, DaysInMonth(lastMonth)});
        return 3;
    }
    case MCM_SETDAYSTATE: {
        const auto* masks = reinterpret_cast<const MONTHDAYSTATE*>(lParam);
        // The shown month is the second of those MCM_GETMONTHRANGE gives.
        if (wParam < 2)
            return FALSE;
        calendar->markedMonth = shownMonth;
        calendar->marks = masks[1];
        return TRUE;
    }
    default:
        return 0;
    }
}

} // namespace

CalendarDay DayOfSystemTime(const SYSTEMTIME& time)
{
    return {time.wYear, time.wMonth, time.wDay};
}

SYSTEMTIME SystemTimeOfDay(CalendarDay day)
{
    // The third field, wDayOfWeek, stays 0 whatever the day is.
    return {WORD(day.year), WORD(day.month), 0, WORD(day.day), 0, 0, 0, 0};
}

std::intptr_t SendDlgItemMessageW(Dialog* dialog, int id, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam)
{
    DialogControl* control = dialog->Control(id);
    if (control && control->place.kind == DialogControlKind::Calendar)
        return SendCalendarMessage(control, message, wParam, lParam);
    if (!control || control->place.kind != DialogControlKind::ProgressBar)
        return 0;
    switch (message) {
    case PBM_SETRANGE32:
        control->rangeLow = int(wParam);
        control->rangeHigh = int(lParam);
        // A position outside the new range moves to its nearer end: 80 becomes 50 when the range
        // shrinks to 0 to 50. If the ends are reversed, it becomes the lower one.
        control->position = std::clamp(control->position, control->rangeLow, std::max(control->rangeLow, control->rangeHigh));
        return 1;
    case PBM_SETPOS: {
        const int before = control->position;
        control->position = std::clamp(int(wParam), control->rangeLow, std::max(control->rangeLow, control->rangeHigh));
        return before;
    }
    default:
        return 0;
    }
}

void SetHeadlessDialogDriver(std::function<void(Dialog&)> driver)
{
    HeadlessDriver() = std::move(driver);
}
