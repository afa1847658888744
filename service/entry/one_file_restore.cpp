/*
 * Turns a path and a backup time into a stored restore request. The manifest is searched first for
 * the matching version, whose size, times and attributes fill the request. The request is saved
 * next and its id sent last, so the service is told only of a request that is already stored.
 */
#include "service/entry/one_file_restore.h"

#include "platform/pipes/client_credentials.h"
#include "runtime/log/log.h"
#include "runtime/system/volume_paths.h"
#include "service/entry/service_pipe_client.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/restores/restores_db.h"

#include <cstdint>
#include <vector>

int RequestOneFileRestore(const wxString& path, const wxString& backupTime, const wxString& destination)
{
    long long time = 0;
    // The whole text must be a number: 12x is refused, and so is 2147483648, one above INT32_MAX.
    if (!backupTime.ToLongLong(&time) || time < INT32_MIN || time > INT32_MAX) {
        LogError("Invalid backup time '%s' for restore.", backupTime);
        return 1;
    }
    std::vector<RestoreFile> files;
    {
        const ManifestPtr manifest = OpenManifest(wxString(), true);
        if (!manifest || !manifest->IsOpen())
            return 2;
        const wxString longPath = GetLongPath(path);
        const std::unique_ptr<PatchInfo> patch = manifest->GetPatchInfo(longPath, time);
        if (!patch)
            return 3;
        files.emplace_back(longPath, destination, patch->filesize, false, patch->ctime, patch->backuptime,
                           patch->attribs);
        files.back().restoreTime = -1;
    }
    RestoresDb restores;
    const std::int64_t restoreId =
        restores.IsOpen() ? restores.RequestRestore(files, wxString(), wxString(), wxString(),
                                                    GetProcessCredentials().userId)
                          : -1;
    // -1 stands both for a database that did not open and for a request that was not saved.
    if (restoreId == -1)
        return 4;
    return SendMessageToService(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, restoreId)) ? 0 : 5;
}
