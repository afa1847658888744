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

std::int64_t BuildRestoreRequest(const wxString& manifestName, const wxArrayString& paths, std::int64_t backupTime,
                                 const wxString& sourcePrefix, const wxString& targetFolder, bool overwrite,
                                 const wxString& machineId, const wxString& machineAlias,
                                 const wxString& encryptionKey, SqliteManifest* manifest, bool internal)
{
    // state.dat is the administrators' alone; the check makes the refusal
    // clean rather than a failed write.
    if (!IsUserAdmin()) {
        LogError("Error requesting restore: %s", kRestoreNeedsAdministrator);
        return -1;
    }
    ManifestPtr held;
    if (manifest) {
        manifest->AddRef();
        held.reset(manifest);
    } else {
        held = OpenManifest(manifestName, true);
    }
    if (!held || !held->IsOpen()) {
        LogError("Unable to build restore request because of missing manifest.");
        return -1;
    }

    std::vector<RestoreFile> files;
    for (const wxString& selected : paths) {
        std::vector<wxString> candidates = held->GetRecursiveChildren(selected, backupTime);
        // A selected file is its own candidate; a folder has no version.
        candidates.push_back(selected);
        files.reserve(files.size() + candidates.size());
        ManifestReads reads(*held);
        for (const wxString& candidate : candidates) {
            reads.Next();
            const std::unique_ptr<PatchInfo> version = FindVersion(*held, candidate, backupTime);
            if (!version)
                continue;
            wxString target;
            switch (ChooseRestoreTarget(candidate, sourcePrefix, targetFolder, overwrite, target)) {
            case RestoreTargetResult::Chosen:
                break;
            case RestoreTargetResult::UnsafeName:
                // A name from a lying server costs its own file only.
                LogError("Left out of the restore request: %s cannot be restored below %s", candidate,
                         targetFolder.empty() ? sourcePrefix : targetFolder);
                continue;
            case RestoreTargetResult::NoFreeNumber:
                LogError("Unable to build restore request: no free name to restore %s", candidate);
                return -1;
            }
            files.emplace_back(candidate, target, version->filesize, overwrite, version->ctime, version->backuptime,
                               version->attribs);
        }
    }
    held.reset();

    RestoresDb restores;
    return restores.RequestRestore(files, machineId, machineAlias, encryptionKey, GetProcessCredentials().userId,
                                   internal);
}
