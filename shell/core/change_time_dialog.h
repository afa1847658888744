// Dialog 138: asks at which backup time the namespace shows a place, the
// latest backup or one of the manifest's backup times, picked by its day
// on a calendar (days with backups in bold) and its time in that day's
// list. Days and times are local; backup times are UTC seconds.
//
// Thread-safety: modal on the thread that runs it; the layout values are
// process-wide and measured by the first dialog of the process.
#pragma once

#include "platform/gdi/dialog_box.h"

#include <cstdint>
#include <vector>

struct ChangeTimeRecord {
    // Ascending, at least one.
    std::vector<std::int64_t> backupTimes;
    // In: the folder's backup time; out: the chosen one; -1: the latest.
    std::int64_t chosenTime = -1;
};

constexpr int IDD_CHANGE_TIME = 138;
constexpr int IDC_LATEST_BACKUP = 1017;
constexpr int IDC_CHOSEN_BACKUP = 1018;
constexpr int IDC_BACKUP_CALENDAR = 1016;
constexpr int IDC_BACKUP_TIME_LIST = 1021;
constexpr int IDC_BACKUP_TIME_LABEL = 1022;

extern const DialogTemplate changeTimeDialogTemplate;

std::intptr_t ChangeTimeDialogProc(Dialog* dialog, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
// Lists the backup times of the local day, each with its time as item data.
void FillBackupTimeList(Dialog* dialog, CalendarDay day);
// The bold days of the count months from first (bit n: day n + 1).
void ComputeBackupDayStates(const ChangeTimeRecord* record, CalendarDay first, int count, std::uint32_t* masks);
// The compact form while the latest backup is checked, else the full one.
void LayoutChangeTimeDialog(Dialog* dialog);

// Runs dialog 138 over parent: IDOK with the record holding the choice.
std::intptr_t RunChangeTimeDialog(void* parent, ChangeTimeRecord& record);
