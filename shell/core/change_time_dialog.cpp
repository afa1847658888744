/*
 * Lets the user pick the latest backup or one from a calendar day and its list of times.
 * RunChangeTimeDialog passes the caller's record to ChangeTimeDialogProc, whose WM_INITDIALOG
 * stores it in userData, where later messages find it. A new day refills the list, and
 * LayoutChangeTimeDialog then brings visibility, size and the OK button in line with the controls.
 * Times are kept in UTC seconds and compared against local midnights. Only OK writes chosenTime,
 * with -1 standing for the latest backup.
 */
#include "shell/core/change_time_dialog.h"

#include "platform/desktop/window_messages.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/datetime.h>

#include <vector>

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// Measured once per process, in dialog units.
struct ChangeTimeLayout {
    int okLeft, cancelLeft, buttonTop, calendarTop, width, fullHeight, compactHeight;
};

// The first call measures the template's positions before LayoutChangeTimeDialog moves the
// buttons. Later calls, even for another dialog, return these values; measuring again could take
// the moved buttons for the full layout.
const ChangeTimeLayout& MeasuredLayout(Dialog* dialog)
{
    static const ChangeTimeLayout layout = [dialog] {
        const DialogControlTemplate& ok = dialog->Control(IDOK)->place;
        const int calendarTop = dialog->Control(IDC_BACKUP_CALENDAR)->place.y;
        const int height = dialog->Resource().height;
        // The compact height drops the stretch from the calendar's top to the buttons: 238 + 36 -
        // 215 = 59, which keeps the 9 units below the buttons.
        return ChangeTimeLayout{ok.x, dialog->Control(IDCANCEL)->place.x, ok.y, calendarTop,
                                dialog->Resource().width, height, height + calendarTop - ok.y};
    }();
    return layout;
}

CalendarDay LocalDay(std::int64_t time)
{
    const wxDateTime local{time_t(time)};
    // wxDateTime counts months from 0, CalendarDay from 1; LocalMidnight turns it back.
    return {local.GetYear(), local.GetMonth() + 1, local.GetDay()};
}

// UTC seconds of the day's 00:00 local time.
std::int64_t LocalMidnight(CalendarDay day)
{
    return wxDateTime(wxDateTime::wxDateTime_t(day.day), wxDateTime::Month(day.month - 1), day.year).GetTicks();
}

// Gives the first day of the following month, whatever day comes in: December 2023 gives 1 January
// 2024.
CalendarDay NextMonth(CalendarDay month)
{
    return month.month == 12 ? CalendarDay{month.year + 1, 1, 1} : CalendarDay{month.year, month.month + 1, 1};
}

void SetText(Dialog* dialog, int id, unsigned textId)
{
    const wchar_t* text = LoadBrandingText(textId);
    dialog->Control(id)->text = text ? text : L"";
}

// The selected day of the calendar.
CalendarDay SelectedDay(Dialog* dialog)
{
    SYSTEMTIME selected{};
    SendDlgItemMessageW(dialog, IDC_BACKUP_CALENDAR, MCM_GETCURSEL, 0, reinterpret_cast<std::int64_t>(&selected));
    return DayOfSystemTime(selected);
}

// The bold days of every month the calendar shows, partly or not.
void MarkShownMonths(Dialog* dialog, const ChangeTimeRecord* record)
{
    SYSTEMTIME months[2]{};
    const auto count = int(SendDlgItemMessageW(dialog, IDC_BACKUP_CALENDAR, MCM_GETMONTHRANGE, GMR_DAYSTATE,
                                               reinterpret_cast<std::int64_t>(months)));
    // A negative count would become a huge vector size.
    if (count <= 0)
        return;
    std::vector<MONTHDAYSTATE> masks(std::size_t(count), 0);
    ComputeBackupDayStates(record, DayOfSystemTime(months[0]), count, masks.data());
    SendDlgItemMessageW(dialog, IDC_BACKUP_CALENDAR, MCM_SETDAYSTATE, std::uint64_t(count),
                        reinterpret_cast<std::int64_t>(masks.data()));
}

// The record needs at least one backup time, oldest first, since front and back set the calendar's
// range.
void InitDialog(Dialog* dialog, ChangeTimeRecord* record)
{
    // Has to come before the list is filled: FillBackupTimeList reads the record from userData.
    dialog->userData = record;
    const wchar_t* title = LoadBrandingText(TextId::ChooseBackupTime);
    dialog->title = title ? title : L"";
    SetText(dialog, IDC_LATEST_BACKUP, TextId::LatestBackup);
    SetText(dialog, IDC_CHOSEN_BACKUP, TextId::ChosenBackupTime);
    SetText(dialog, IDC_BACKUP_TIME_LABEL, TextId::BackupsOfSelectedDay);
    const CalendarDay oldest = LocalDay(record->backupTimes.front());
    // The calendar starts on today, which the range keeps inside it.
    const SYSTEMTIME range[2] = {SystemTimeOfDay({oldest.year, oldest.month, 1}),
                                 SystemTimeOfDay(LocalDay(record->backupTimes.back()))};
    SendDlgItemMessageW(dialog, IDC_BACKUP_CALENDAR, MCM_SETRANGE, GDTR_MIN | GDTR_MAX,
                        reinterpret_cast<std::int64_t>(range));
    if (record->chosenTime == -1) {
        dialog->Control(IDC_LATEST_BACKUP)->checked = true;
        FillBackupTimeList(dialog, SelectedDay(dialog));
    } else {
        dialog->Control(IDC_CHOSEN_BACKUP)->checked = true;
        const SYSTEMTIME chosen = SystemTimeOfDay(LocalDay(record->chosenTime));
        SendDlgItemMessageW(dialog, IDC_BACKUP_CALENDAR, MCM_SETCURSEL, 0, reinterpret_cast<std::int64_t>(&chosen));
        // Filling clears the selection, so the chosen time is selected afterwards, by its seconds
        // rather than its text. If no entry matches, nothing is selected and OK is disabled.
        FillBackupTimeList(dialog, SelectedDay(dialog));
        DialogControl* list = dialog->Control(IDC_BACKUP_TIME_LIST);
        for (std::size_t index = 0; index < list->entries.size(); ++index) {
            if (list->entries[index].data == record->chosenTime)
                list->selection = int(index);
        }
    }
    MarkShownMonths(dialog, record);
    LayoutChangeTimeDialog(dialog);
}

// Without a selected time the record stays unchanged and the dialog open.
void ChooseTime(Dialog* dialog, ChangeTimeRecord* record)
{
    if (dialog->Control(IDC_LATEST_BACKUP)->checked) {
        record->chosenTime = -1;
    } else {
        const DialogControl* list = dialog->Control(IDC_BACKUP_TIME_LIST);
        if (list->selection < 0)
            return;
        record->chosenTime = list->entries[std::size_t(list->selection)].data;
    }
    EndDialog(dialog, IDOK);
}

} // namespace

// Describes the full layout; MeasuredLayout derives the compact one from it, so moving the
// calendar or the OK button changes both.
const DialogTemplate changeTimeDialogTemplate{
    IDD_CHANGE_TIME,
    190,
    238,
    {
        {IDC_LATEST_BACKUP, DialogControlKind::RadioButton, 7, 7, 176, 10},
        {IDC_CHOSEN_BACKUP, DialogControlKind::RadioButton, 7, 20, 176, 10},
        {IDC_BACKUP_CALENDAR, DialogControlKind::Calendar, 24, 36, 140, 100},
        {IDC_BACKUP_TIME_LIST, DialogControlKind::ListBox, 24, 153, 140, 53},
        {IDC_BACKUP_TIME_LABEL, DialogControlKind::Static, 24, 142, 139, 8},
        {IDOK, DialogControlKind::DefaultButton, 36, 215, 50, 14, L"OK"},
        {IDCANCEL, DialogControlKind::Button, 102, 215, 50, 14, L"Cancel"},
    }};

// Rebuilds the list from nothing and drops the selection. Each entry carries its UTC seconds as
// data, which ChooseTime stores.
void FillBackupTimeList(Dialog* dialog, CalendarDay day)
{
    const auto* record = static_cast<const ChangeTimeRecord*>(dialog->userData);
    DialogControl* list = dialog->Control(IDC_BACKUP_TIME_LIST);
    list->entries.clear();
    list->selection = -1;
    const std::int64_t start = LocalMidnight(day);
    for (const std::int64_t time : record->backupTimes) {
        if (time >= start && time < start + SecondsPerDay)
            list->entries.push_back({wxDateTime(time_t(time)).FormatTime().ToStdWstring(), time});
    }
}

// Writes one mask per month, bit 0 for the 1st. masks needs room for count values, and a null
// record gives masks of 0.
void ComputeBackupDayStates(const ChangeTimeRecord* record, CalendarDay first, int count, std::uint32_t* masks)
{
    CalendarDay month{first.year, first.month, 1};
    for (int index = 0; index < count; ++index) {
        const CalendarDay next = NextMonth(month);
        const std::int64_t start = LocalMidnight(month);
        const std::int64_t end = LocalMidnight(next);
        masks[index] = 0;
        for (const std::int64_t time : record ? record->backupTimes : std::vector<std::int64_t>{}) {
            // With no clock change in between, a backup at noon on the 3rd lies 216000 s after the
            // month's start; divided by 86400 that is 2, so bit 2 (value 4) is set. The remainder
            // by 32 keeps the shift within the mask.
            if (time >= start && time < end)
                masks[index] |= 1u << ((time - start) / SecondsPerDay % 32);
        }
        month = next;
    }
}

// Works from the controls' present state and the measured layout, so it can be repeated after a
// change without the positions drifting.
void LayoutChangeTimeDialog(Dialog* dialog)
{
    const ChangeTimeLayout& layout = MeasuredLayout(dialog);
    const bool latest = dialog->Control(IDC_LATEST_BACKUP)->checked;
    for (const int id : {IDC_BACKUP_CALENDAR, IDC_BACKUP_TIME_LIST, IDC_BACKUP_TIME_LABEL}) {
        dialog->Control(id)->enabled = !latest;
        dialog->Control(id)->visible = !latest;
    }
    const int buttonTop = latest ? layout.calendarTop : layout.buttonTop;
    dialog->Control(IDOK)->place.y = buttonTop;
    dialog->Control(IDCANCEL)->place.y = buttonTop;
    dialog->width = layout.width;
    dialog->height = latest ? layout.compactHeight : layout.fullHeight;
    dialog->Control(IDOK)->enabled = latest || dialog->Control(IDC_BACKUP_TIME_LIST)->selection >= 0;
}

std::intptr_t ChangeTimeDialogProc(Dialog* dialog, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // Not yet the caller's record during WM_INITDIALOG, which takes it from lParam instead.
    auto* record = static_cast<ChangeTimeRecord*>(dialog->userData);
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dialog, reinterpret_cast<ChangeTimeRecord*>(lParam));
        return TRUE;
    case WM_NOTIFY: {
        auto* notification = reinterpret_cast<DialogNotification*>(lParam);
        if (notification->code == MCN_GETDAYSTATE) {
            ComputeBackupDayStates(record, notification->month, 1, &notification->marks);
            return TRUE;
        }
        if (notification->code == MCN_SELCHANGE) {
            // The refill clears the selection, so the layout call then disables OK until a time is
            // picked.
            FillBackupTimeList(dialog, SelectedDay(dialog));
            LayoutChangeTimeDialog(dialog);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ChooseTime(dialog, record);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_LATEST_BACKUP:
        case IDC_CHOSEN_BACKUP:
        case IDC_BACKUP_TIME_LIST:
            LayoutChangeTimeDialog(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// The record goes along by address, so ChooseTime writes straight into the caller's object; after
// Cancel it is unchanged.
std::intptr_t RunChangeTimeDialog(void* parent, ChangeTimeRecord& record)
{
    return DialogBoxParamW(changeTimeDialogTemplate, parent, ChangeTimeDialogProc,
                           reinterpret_cast<std::int64_t>(&record));
}
