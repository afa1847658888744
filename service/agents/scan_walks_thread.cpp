/*
 * Runs the backup-set walk and then the filesystem walk, each only if asked for, with one
 * attribute reader shared by both; a stop requested before the second walk skips it.
 */
#include "service/agents/scan_walks_thread.h"

#include "runtime/threads/stop_utils.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_walks.h"

ScanWalksThread::ScanWalksThread(ConfigurationStore& configuration, bool sets, bool filesystem)
    : StoppableThread(wxTHREAD_JOINABLE), configuration(configuration), sets(sets), filesystem(filesystem)
{
}

wxThread::ExitCode ScanWalksThread::Work()
{
    ConcreteStatMachine attributes;
    if (sets)
        ScanBackupSets(nullptr, configuration, attributes);
    if (filesystem && !IsStopRequested())
        ScanFilesystem(configuration, attributes, nullptr);
    return nullptr;
}
