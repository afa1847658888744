/*
 * Turns numeric enumeration values into their identifiers by using the value as an index into a
 * table. The three public functions differ only in the table and in the format used for a value
 * beyond it.
 */
#include "vss/diagnostics/vss_names.h"

#include <iterator>

namespace {

// The position is the value: VSS_WS_UNKNOWN is 0 and VSS_WS_FAILED_AT_BACKUPSHUTDOWN is 15.
// Inserting or reordering a line would mislabel all that follow; the same holds for the tables
// below.
const char* const kWriterStates[] = {
    "VSS_WS_UNKNOWN",
    "VSS_WS_STABLE",
    "VSS_WS_WAITING_FOR_FREEZE",
    "VSS_WS_WAITING_FOR_THAW",
    "VSS_WS_WAITING_FOR_POST_SNAPSHOT",
    "VSS_WS_WAITING_FOR_BACKUP_COMPLETE",
    "VSS_WS_FAILED_AT_IDENTIFY",
    "VSS_WS_FAILED_AT_PREPARE_BACKUP",
    "VSS_WS_FAILED_AT_PREPARE_SNAPSHOT",
    "VSS_WS_FAILED_AT_FREEZE",
    "VSS_WS_FAILED_AT_THAW",
    "VSS_WS_FAILED_AT_POST_SNAPSHOT",
    "VSS_WS_FAILED_AT_BACKUP_COMPLETE",
    "VSS_WS_FAILED_AT_PRE_RESTORE",
    "VSS_WS_FAILED_AT_POST_RESTORE",
    "VSS_WS_FAILED_AT_BACKUPSHUTDOWN",
};

const char* const kRestoreMethods[] = {
    "VSS_RME_UNDEFINED",
    "VSS_RME_RESTORE_IF_NOT_THERE",
    "VSS_RME_RESTORE_IF_CAN_REPLACE",
    "VSS_RME_STOP_RESTORE_START",
    "VSS_RME_RESTORE_TO_ALTERNATE_LOCATION",
    "VSS_RME_RESTORE_AT_REBOOT",
    "VSS_RME_RESTORE_AT_REBOOT_IF_CANNOT_REPLACE",
    "VSS_RME_CUSTOM",
};

const char* const kWriterParticipations[] = {
    "VSS_WRE_UNDEFINED",
    "VSS_WRE_NEVER",
    "VSS_WRE_IF_REPLACE_FAILS",
    "VSS_WRE_ALWAYS",
};

// Count is deduced from the array, so a longer table needs no other change. The fallback must hold
// exactly one "%d": state 16 gives "(16)", participation 4 gives "[4]".
template <size_t Count>
wxString NameOf(const char* const (&names)[Count], int value, const char* fallback)
{
    if (value >= 0 && static_cast<size_t>(value) < Count)
        return names[value];
    return wxString::Format(fallback, value);
}

} // namespace

wxString WriterStateName(int state)
{
    return NameOf(kWriterStates, state, "(%d)");
}

wxString RestoreMethodName(int method)
{
    return NameOf(kRestoreMethods, method, "[%d]");
}

wxString WriterParticipationName(int participation)
{
    return NameOf(kWriterParticipations, participation, "[%d]");
}
