// The driver of scripts/run, the main job: it plays the configuration
// utility's part against the running service of the machine VANTOR_ROOT
// names.
//   main_job configure <folder>           one backup set over the folder, the
//                                         built-in key when none is chosen
//   main_job backup                       runs a backup, showing its progress;
//                                         exit code 0 when it succeeded
//   main_job restore <folder> <target>    restores the newest version of the
//                                         folder's files below the target
// Folders are POSIX paths. The progress goes to standard output as one
// line rewritten in place, the outcome as a last line.
#include "client/restore/restore_request.h"
#include "platform/drives/drive_map.h"
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/status_model.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "stores/config/configuration_store.h"
#include "stores/restores/restores_db.h"
#include "tests/support/service_client.h"

#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

wxString WindowsPath(const char* posixPath)
{
    std::wstring path;
    return FromPosixPath(posixPath, path) ? wxString(path) : wxString();
}

int Configure(const wxString& folder)
{
    ConfigurationStore configuration;
    if (!configuration.IsLoaded())
        return 1;
    BackupSet set;
    set.guid = L"6a0f5c2e-1b7d-4e39-9c48-d2f1a7b3e605";
    set.name = L"Main job";
    set.selected = true;
    set.user = true;
    set.folders.SetPathState(folder, 7);
    configuration.GetSets().sets = {set};
    if (!configuration.Save())
        return 1;
    // A new selection is scanned in full by the next run.
    SetSetScan(true);
    if (GetEncryptionType() == 2 && !SetEncryptionType(0))
        return 1;
    return 0;
}

std::unique_ptr<ServiceClient> Connect()
{
    // A stage may go quiet for long on a large tree: no limit on a wait.
    std::unique_ptr<ServiceClient> client = ServiceClient::Open(INFINITE);
    if (!client)
        return nullptr;
    // The status snapshot every client gets first.
    return client->Read() ? std::move(client) : nullptr;
}

const std::map<PipeMessageCode, const char*>& StageNames()
{
    static const std::map<PipeMessageCode, const char*> names = {
        {PipeMessageCode::BackupStart, "starting"},
        {PipeMessageCode::BackupSyncing, "synchronising with the server"},
        {PipeMessageCode::ManifestDownload, "downloading the server's file list"},
        {PipeMessageCode::BackupScanning, "scanning"},
        {PipeMessageCode::BackupSelecting, "selecting"},
        {PipeMessageCode::BackupCheckingStates, "checking file states"},
        {PipeMessageCode::BackupListingFiles, "listing changed files"},
        {PipeMessageCode::ServerDeleteStart, "deleting removed files on the server"},
        {PipeMessageCode::SendSessionStart, "committing"},
        {PipeMessageCode::RestoreStart, "restoring"},
    };
    return names;
}

// Reads events up to end, showing the progress as the desktop programs'
// status model folds it (bytes done held at the total, which a file that
// grew after the listing would pass); end's value, or -1000 when the pipe
// closed first. sent: the bytes sent as the events count them.
std::int32_t Follow(ServiceClient& client, PipeMessageCode end, std::int64_t& sent)
{
    const bool restoring = end == PipeMessageCode::RestoreStop;
    const char* stage = "waiting";
    StatusModel model;
    while (std::unique_ptr<PipeMessageBase> message = client.Read()) {
        if (message->kind != PipeMessageKind::Plain)
            continue;
        const PipeMessage& event = static_cast<const PipeMessage&>(*message);
        if (event.code == end) {
            std::printf("\n");
            return event.value;
        }
        model.Apply(event);
        if (const auto name = StageNames().find(event.code); name != StageNames().end())
            stage = name->second;
        switch (event.code) {
        case PipeMessageCode::BackupTotals:
        case PipeMessageCode::SendTotalAdd:
        case PipeMessageCode::RestoreTotal:
        case PipeMessageCode::RestoreTotalAdd:
        case PipeMessageCode::RestoreProgress:
            break;
        case PipeMessageCode::SendProgress:
            sent += event.value64;
            stage = "sending";
            break;
        default:
            continue;
        }
        const std::vector<std::int64_t> values = model.CreateStateMessage()->values;
        std::printf("\r%-40s %12lld of %lld bytes", stage,
                    static_cast<long long>(values[restoring ? StatusValue::BytesRestored : StatusValue::BytesSent]),
                    static_cast<long long>(values[restoring ? StatusValue::RestoreTotal : StatusValue::SendTotal]));
        std::fflush(stdout);
    }
    std::printf("\nThe service closed the pipe.\n");
    return -1000;
}

int Backup()
{
    const std::unique_ptr<ServiceClient> client = Connect();
    if (!client || !client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))))
        return 1;
    std::int64_t sent = 0;
    const std::int32_t result = Follow(*client, PipeMessageCode::BackupStop, sent);
    std::printf("Backup finished with result %d; %lld bytes sent.\n", result, static_cast<long long>(sent));
    return result == 0 ? 0 : 1;
}

int Restore(const wxString& folder, const wxString& target)
{
    const std::int64_t restoreId = BuildRestoreRequest({.paths = wxArrayString(1, &folder),
                                                        .sourcePrefix = folder + L"\\",
                                                        .targetFolder = target + L"\\"});
    const std::unique_ptr<ServiceClient> client = Connect();
    if (restoreId <= 0 || !client || !client->Send(PipeMessage(PipeMessageCode::RestoreStart, restoreId)))
        return 1;
    std::int64_t sent = 0;
    Follow(*client, PipeMessageCode::RestoreStop, sent);
    std::int32_t result = -1;
    RestoresDb restores;
    restores.GetRestoreStatus(restoreId, result);
    std::vector<wxString> undone;
    restores.GetUndoneFiles(restoreId, undone);
    for (const wxString& path : undone)
        std::printf("Not restored: %s\n", path.utf8_string().c_str());
    std::printf("Restore finished with result %d.\n", result);
    return result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer baseLibrary;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!baseLibrary.IsOk() || !GetBrandingLibrary())
        return 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "configure" && argc == 3)
        return Configure(WindowsPath(argv[2]));
    if (mode == "backup" && argc == 2)
        return Backup();
    if (mode == "restore" && argc == 4)
        return Restore(WindowsPath(argv[2]), WindowsPath(argv[3]));
    std::fprintf(stderr, "usage: %s configure FOLDER | backup | restore FOLDER TARGET\n", argv[0]);
    return 2;
}
