/*
 * Binds each stage of a backup run to the function or thread class that does the work. Lambdas
 * stand where the stage's parameters differ from the callee's, and deviceRetryWait keeps its
 * default of 1000 ms.
 */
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
    stages.takeSnapshot = TakeRunSnapshot;
    stages.listFiles = [](ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                          std::int64_t runStart, const RunSnapshotFiles& snapshot, NameKeySet& files,
                          SnapshotPathMap& snapshotPaths) {
        FileToSetsMap map;
        BuildBackupFileList(configuration, scanCache, changes, runStart, files, map);
        // Adds to the same files and map as the call before, so simple.map is written only after
        // both. A false result from that write still leaves files and snapshotPaths filled.
        AddVssComponentFiles(snapshot.componentFiles, files, map, snapshotPaths);
        return WriteSimpleMap(configuration.GetSets().sets, map, snapshot.session);
    };
    stages.reconcile = ReconcileFileStates;
    stages.createPreparation = [](PrepareFilesInput input) -> std::unique_ptr<wxThread> {
        return std::make_unique<PrepareFilesThread>(std::move(input));
    };
    return stages;
}
