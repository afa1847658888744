/*
 * Logs each used writer whose recorded result is a failure and returns false if there was one,
 * going on after the first so that the log names them all.
 */
#include "runtime/log/log.h"
#include "vss/diagnostics/vss_names.h"
#include "vss/session/vss_backup.h"

bool VssBackup::CheckWriterStatus(const wxString& phase)
{
    bool healthy = true;
    for (const VssWriterInfo& writer : writers) {
        if (!writer.IsUsed() || !FAILED(writer.writerFailure))
            continue;
        LogMessage("%s: %s: %s [%08x]", phase, writer.writerName, WriterStateName(writer.writerState),
                   writer.writerFailure);
        healthy = false;
    }
    return healthy;
}
