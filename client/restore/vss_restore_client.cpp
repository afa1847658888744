/*
 * Keeps one staging folder and its backup time, on which the later steps work.
 * CreateStagingDirectory and UseStagingDirectory take a folder through WriteBackupTime, while
 * SetStagingDirectory reads the time back through VssRestoreHelper. The staged simple.map and
 * conf.dat are loaded on demand and cached; taking or clearing a folder drops both caches. So a
 * folder comes first, then the request that stages its files, then the queries on backup sets, and
 * RequestVssRestore last.
 */
#include "client/restore/vss_restore_client.h"

#include "client/restore/restore_request.h"
#include "platform/files/files.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/security/user_admin.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/vss_restore_db.h"

#include <atomic>
#include <memory>

namespace {

const wchar_t kVssMetadataFile[] = L"VSS\\BackupComponents.xml";

// The number the next staging folder of the process tries first.
std::atomic<int> stagingCounter{1};

bool IsFile(const wxString& path)
{
    const DWORD attributes = GetFileAttributesW(path.wc_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

bool GetVssBackupTime(SqliteManifest* manifest, std::int64_t& backupTime)
{
    if (!manifest || !manifest->IsOpen())
        return false;
    const std::unique_ptr<PatchInfo> version = manifest->GetPatchInfo(kVssMetadataFile, 0);
    if (!version)
        return false;
    backupTime = version->backuptime;
    return true;
}

// A time of 0 is refused first, because GetPatchInfo takes it as a request for the newest version,
// whatever its time.
bool HasVssBackupAt(SqliteManifest* manifest, std::int64_t backupTime)
{
    return backupTime > 0 && manifest && manifest->IsOpen() && manifest->GetPatchInfo(kVssMetadataFile, backupTime);
}

VssRestoreClient::VssRestoreClient() : manifest(OpenManifest(wxString(), true))
{
    if (!manifest || !manifest->IsOpen()) {
        LogError("Unable to initialize VSS restore request because of missing manifest.");
        // A manifest that did not open is dropped, so the other methods need only test the
        // pointer.
        manifest.reset();
    }
}

// Taken numbers are found by trying: with 1 and 2 in use, the first call fails twice, makes number
// 3 and leaves the counter at 3. If the time cannot be written, the new folder stays on disk but
// is not taken.
bool VssRestoreClient::CreateStagingDirectory(const wxString& parentFolder, std::int64_t time)
{
    for (;;) {
        const wxString name =
            parentFolder + wxString::Format(wxS("%srestore_%d"), GetProductPrefixText(), stagingCounter.load());
        // Private whatever the umask: the service restores only from a
        // folder nobody but root and the requester can change.
        if (CreateNewPrivateFolder(name.ToStdWstring()))
            return WriteBackupTime(name, time, true);
        const DWORD error = GetLastError();
        // Not advanced after a success: the next call tries the same number
        // first and moves past it.
        ++stagingCounter;
        if (error != ERROR_ALREADY_EXISTS) {
            LogError("Unable to create staging directory %s: %d", name, int(error));
            // Logging may change the last error, so the saved one is put back for the caller.
            SetLastError(error);
            return false;
        }
    }
}

bool VssRestoreClient::UseStagingDirectory(const wxString& directory, std::int64_t time)
{
    // A plain file of that name also gets past this test, but then the write below it fails.
    // Missing parent folders are not made.
    if (!CreateDirectoryW(directory.wc_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        LogError("Unable to create staging directory %s: %d", directory, int(GetLastError()));
        return false;
    }
    return WriteBackupTime(directory, time, false);
}

bool VssRestoreClient::SetStagingDirectory(const wxString& directory)
{
    // The service checks the folder against the requester; here the
    // requester is the calling user, whom the check always admits, as root.
    auto helper = std::make_unique<VssRestoreHelper>();
    if (!helper->SetStagingDirectory(directory, 0))
        return false;
    // Must come before the helper is stored, since it resets stagedConfig. Until here the object
    // is unchanged, so a refused folder costs nothing.
    ForgetStagedData();
    stagingDirectory = directory;
    backupTime = helper->GetBackupTime();
    created = false;
    stagedConfig = std::move(helper);
    return true;
}

bool VssRestoreClient::WriteBackupTime(const wxString& directory, std::int64_t time, bool createdHere)
{
    const wxString path = directory + wxS("\\backuptime");
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogError("Unable to write %s: %d", path, int(GetLastError()));
        return false;
    }
    const std::string text = std::to_string(time) + "\n";
    DWORD written = 0;
    const bool complete = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    if (!complete) {
        LogError("Unable to write %s: %d", path, int(GetLastError()));
        return false;
    }
    // The object switches folders only after the time is fully written; the cached map and
    // configuration belong to the previous folder.
    ForgetStagedData();
    stagingDirectory = directory;
    created = createdHere;
    backupTime = time;
    return true;
}

wxArrayString VssRestoreClient::GetStagingFiles()
{
    wxArrayString paths;
    if (!manifest)
        return paths;
    for (const wxString& name : manifest->GetRecursiveChildren(wxS("VSS"), backupTime))
        paths.Add(name);
    paths.Add(wxS("conf.dat"));
    paths.Add(wxS("simple.map"));
    return paths;
}

std::int64_t VssRestoreClient::RequestStagingRestore(const wxArrayString& paths, bool internal)
{
    // With no source prefix the files land by their whole path. Overwriting keeps the names that
    // LoadSimpleMap and RemoveStagedFiles look for; a copy numbered " (1)" would be missed.
    return BuildRestoreRequest({.paths = paths, .backupTime = backupTime, .targetFolder = stagingDirectory + wxS("\\"),
                                .overwrite = true, .manifest = manifest.get(), .internal = internal});
}

void VssRestoreClient::RemoveStagedFiles(wxArrayString& paths) const
{
    // Runs from the end so that RemoveAt shifts only paths already checked.
    for (size_t index = paths.size(); index-- > 0;) {
        wxString staged = paths[index];
        // Only the first colon goes, the drive's: "C:\Data\a.txt" is looked for as "C\Data\a.txt".
        staged.Replace(wxS(":"), wxString(), false);
        if (IsFile(stagingDirectory + wxS("\\") + staged))
            paths.RemoveAt(index);
    }
}

bool VssRestoreClient::LoadSimpleMap()
{
    if (simpleMapLoaded)
        return true;
    // A failed read may have left part of a map, and ReadSimpleMap adds to what it is given.
    simpleMap = SimpleMap();
    simpleMapLoaded = ReadSimpleMap(stagingDirectory + wxS("\\simple.map"), simpleMap);
    return simpleMapLoaded;
}

bool VssRestoreClient::GetBackupSetIds(std::uint32_t mask, std::vector<std::int64_t>& ids)
{
    if (!LoadSimpleMap())
        return false;
    for (const std::int64_t id : simpleMap.categoryOrder) {
        // Only the low 16 bits of the flags count. Mask 1 accepts flags 3 (3 & 1 = 1) and refuses
        // flags 2; mask 0 accepts every set, and a mask with a higher bit accepts none.
        if ((simpleMap.categories[id].flags & 0xFFFF & mask) == mask)
            ids.push_back(id);
    }
    return true;
}

wxString VssRestoreClient::GetBackupSetName(std::int64_t id) const
{
    const auto found = simpleMap.categories.find(id);
    if (found == simpleMap.categories.end()) {
        LogError("Invalid backup set ID: %lld", static_cast<long long>(id));
        return wxString();
    }
    return found->second.name;
}

bool VssRestoreClient::GetBackupSetFiles(std::int64_t id, wxArrayString& paths)
{
    if (!LoadSimpleMap())
        return false;
    // An id without paths gives an empty range: nothing is added and the call still succeeds.
    const auto [first, last] = simpleMap.files.equal_range(id);
    for (auto it = first; it != last; ++it)
        paths.Add(it->second);
    return true;
}

bool VssRestoreClient::GetBackupSetFolders(std::int64_t id, std::set<wxString>& folders)
{
    if (!stagedConfig) {
        // A folder made here holds its metadata only once it is staged.
        auto helper = std::make_unique<VssRestoreHelper>();
        if (!helper->SetStagingDirectory(stagingDirectory, 0))
            return false;
        // Kept only after success, so a failed attempt is repeated by the next call.
        stagedConfig = std::move(helper);
    }
    return stagedConfig->GetBackupSetFolders(id, folders);
}

std::int64_t VssRestoreClient::RequestVssRestore(const std::set<std::int64_t>& backupSetIds, bool authoritative)
{
    // state.dat is the administrators' alone; the check makes the refusal
    // clean rather than a failed write.
    if (!IsUserAdmin()) {
        LogError("Failed to build VSS restore request (%d: %s)", int(ERROR_ACCESS_DENIED), kRestoreNeedsAdministrator);
        return -1;
    }
    VssRestoreDb requests;
    return requests.RequestVssRestore(stagingDirectory, backupSetIds, authoritative);
}

void VssRestoreClient::ForgetStagedData()
{
    simpleMap = SimpleMap();
    simpleMapLoaded = false;
    stagedConfig.reset();
}

void VssRestoreClient::ClearStagingDirectory()
{
    ForgetStagedData();
    stagingDirectory.clear();
    backupTime = 0;
    created = false;
}
