#include "service/agents/backup_run_stages.h"

#include "service/backup/manifest_sync.h"
#include "service/backup/simple_map.h"

BackupRunStages GetBackupRunStages()
{
    BackupRunStages stages;
    stages.synchronizeManifest = [](ServerConnection& server, ManifestPtr& manifest, StatusQueue* events) {
        bool downloaded = false;
        return SynchronizeManifest(server, manifest, downloaded, events, SystemManifestSyncClock());
    };
    stages.listFiles = [](ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                          std::int64_t runStart, FileNameSet& files) {
        FileToSetsMap map;
        BuildBackupFileList(configuration, scanCache, changes, runStart, files, map);
        // The run takes no snapshot of its own yet.
        WriteSimpleMap(configuration.GetSets().sets, map, nullptr);
    };
    stages.reconcile = ReconcileFileStates;
    stages.createPreparation = [](PrepareFilesInput input) -> std::unique_ptr<wxThread> {
        return std::make_unique<PrepareFilesThread>(std::move(input));
    };
    return stages;
}
