#include "service/agents/backup_run_stages.h"

#include "runtime/log/log.h"

namespace {

// The result of a stage this version does not hold: the run ends cleanly
// with it, having read no file.
constexpr std::int32_t kStageMissing = -3;

std::int32_t Missing(const char* stage)
{
    LogError("Unable to run the backup: %s is not part of this version.", stage);
    return kStageMissing;
}

} // namespace

BackupRunStages GetBackupRunStages()
{
    BackupRunStages stages;
    stages.synchronizeManifest = [](ServerConnection&, ManifestPtr&, StatusQueue*) {
        return Missing("the manifest synchronisation");
    };
    stages.listFiles = [](ConfigurationStore&, ScanCache&, ChangesDb&, std::int64_t, FileNameSet&) {
        return Missing("the backup file list");
    };
    stages.reconcile = [](const FileNameSet&, bool, const FileNameSet&, std::int64_t, SqliteManifest&, FileStateDb&,
                          HistoryEntry&, BackupRunChoice&) { return Missing("the file-state reconciliation"); };
    stages.createPreparation = [](const std::vector<wxString>&, PreparedFileQueue&, HistoryEntry&, const BF_KEY&,
                                  StatusQueue*) -> std::unique_ptr<wxThread> {
        Missing("file preparation");
        return nullptr;
    };
    return stages;
}
