#include "client/restore/restore_request.h"

#include "client/restore/restore_target.h"
#include "platform/pipes/client_credentials.h"
#include "runtime/log/log.h"
#include "runtime/security/user_admin.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/restores/restores_db.h"

#include <memory>
#include <vector>

namespace {

// The version to restore. At time -1 a deletion gives way to the version
// before it; a deletion recorded at time 0 or 1 has none, as time 0 and
// -1 mean something else.
std::unique_ptr<PatchInfo> FindVersion(SqliteManifest& manifest, const wxString& path, std::int64_t backupTime)
{
    std::unique_ptr<PatchInfo> version = manifest.GetPatchInfo(path, backupTime);
    while (version && version->filesize == -1) {
        if (version->backuptime <= 1)
            return nullptr;
        version = manifest.GetPatchInfo(path, std::int64_t(version->backuptime) - 1);
    }
    return version;
}

} // namespace

std::int64_t BuildRestoreRequest(const RestoreChoice& choice)
{
    // state.dat is the administrators' alone; the check makes the refusal
    // clean rather than a failed write.
    if (!IsUserAdmin()) {
        LogError("Error requesting restore: %s", kRestoreNeedsAdministrator);
        return -1;
    }
    ManifestPtr held;
    if (choice.manifest) {
        choice.manifest->AddRef();
        held.reset(choice.manifest);
    } else {
        held = OpenManifest(choice.manifestName, true);
    }
    if (!held || !held->IsOpen()) {
        LogError("Unable to build restore request because of missing manifest.");
        return -1;
    }

    std::vector<RestoreFile> files;
    for (const wxString& selected : choice.paths) {
        std::vector<wxString> candidates = held->GetRecursiveChildren(selected, choice.backupTime);
        // A selected file is its own candidate; a folder has no version.
        candidates.push_back(selected);
        files.reserve(files.size() + candidates.size());
        ManifestReads reads(*held);
        for (const wxString& candidate : candidates) {
            reads.Next();
            const std::unique_ptr<PatchInfo> version = FindVersion(*held, candidate, choice.backupTime);
            if (!version)
                continue;
            wxString target;
            switch (
                ChooseRestoreTarget(candidate, choice.sourcePrefix, choice.targetFolder, choice.overwrite, target)) {
            case RestoreTargetResult::Chosen:
                break;
            case RestoreTargetResult::UnsafeName:
                // A name from a lying server costs its own file only.
                LogError("Left out of the restore request: %s cannot be restored below %s", candidate,
                         choice.targetFolder.empty() ? choice.sourcePrefix : choice.targetFolder);
                continue;
            case RestoreTargetResult::NoFreeNumber:
                LogError("Unable to build restore request: no free name to restore %s", candidate);
                return -1;
            }
            files.emplace_back(candidate, target, version->filesize, choice.overwrite, version->ctime,
                               version->backuptime, version->attribs);
        }
    }
    held.reset();

    RestoresDb restores;
    return restores.RequestRestore(files, choice.machineId, choice.machineAlias, choice.encryptionKey,
                                   GetProcessCredentials().userId, choice.internal);
}
