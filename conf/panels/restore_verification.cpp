/*
 * Carries one verification run from the list of unverified rows to the final report. The vector of
 * entries is the state shared by the steps: collecting fills in each place, hashing replaces each
 * row's hash, and the last step hands the rows back to the store. The order matters, because the
 * folder must be empty before the restore is requested, and the hashing needs both the finished
 * restore and its byte total. A step that stops the run returns early, before the rows are
 * written.
 */
#include "conf/panels/restore_verification.h"

#include "client/desktop/prompter.h"
#include "client/restore/restore_request.h"
#include "client/restore/restore_target.h"
#include "conf/app/error_dialog.h"
#include "conf/panels/restore_verify_hashing.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "platform/files/file_operation.h"
#include "platform/pipes/client_credentials.h"
#include "platform/temp/private_folder.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/security/user_admin.h"
#include "runtime/temp/temp_files.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/restores_db.h"

#include <wx/msgdlg.h>

#include <memory>
#include <vector>

namespace {

// Serves as the title of the message boxes and of the wait dialog alike.
const wxString Caption = wxS("Verify");

void Tell(wxWindow* panel, const wxString& message, bool error)
{
    ShowMessage(panel, message, Caption, wxOK | (error ? wxICON_HAND : wxICON_INFORMATION));
}

// Made private, or taken back when it is the user's private folder, and
// emptied; a message told and false otherwise.
bool PrepareVerifyFolder(wxWindow* panel, const wxString& folder)
{
    // Without a kept temp folder the name would be relative: refused too.
    if (GetTempDirectory().empty() || !CreatePrivateFolder(folder.ToStdWstring())) {
        LogError("Verify: %s is not a private folder of this user: %d", folder, int(GetLastError()));
        Tell(panel, wxS("Could not create temporary restore directory ") + folder, true);
        return false;
    }
    // The shell expects a list of names closed by an empty one, so the string needs two
    // terminators: one is appended here and c_str() supplies the other. The wildcard selects what
    // is in the folder and leaves the folder itself, with its access rights, in place.
    const std::wstring pattern = (folder + wxS("\\*")).ToStdWstring() + L'\0';
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = pattern.c_str();
    // The shell shows no progress, question or error of its own, so a failure is seen only in the
    // return value tested below.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    if (SHFileOperationW(&operation) != 0) {
        Tell(panel,
             wxS("Failed to erase previous contents of ") + folder +
                 wxS(" - Please ensure none of these files is in use."),
             true);
        return false;
    }
    return true;
}

// The request's files: each entry's version at its backup time, into its
// place; entries without a version or a place are left out. False when
// there is no manifest.
bool CollectRestoreFiles(std::vector<VerifyEntry>& entries, const wxString& folder, std::vector<RestoreFile>& files)
{
    // Entries are changed in place, but none is removed: one that is skipped below keeps an empty
    // place, which HashFile later answers with NotFound, so it still appears in the report.
    ManifestPtr manifest = OpenManifest(wxString(), true);
    if (!manifest || !manifest->IsOpen())
        return false;
    for (VerifyEntry& entry : entries) {
        const std::unique_ptr<PatchInfo> version = manifest->GetPatchInfo(entry.row.filename, entry.row.backupTime);
        if (!version)
            continue;
        if (ChooseRestoreTarget(entry.row.filename, wxString(), folder + wxS("\\"), true, entry.place) !=
            RestoreTargetResult::Chosen) {
            LogError("Verify: %s cannot be restored below %s", entry.row.filename, folder);
            // The call may have written to place before refusing, and a leftover path would make
            // the hashing look for a file that was not requested.
            entry.place.clear();
            continue;
        }
        files.emplace_back(entry.row.filename, entry.place, version->filesize, true, version->ctime,
                           version->backuptime, version->attribs);
    }
    return true;
}

// Returns the id the wait dialog follows, or a negative value on failure, which is how the caller
// tells the two apart.
std::int64_t RequestVerifyRestore(const std::vector<RestoreFile>& files)
{
    // state.dat is the administrators' alone: refused cleanly, not by a
    // failed write.
    if (!IsUserAdmin()) {
        LogError("Error requesting restore: %s", kRestoreNeedsAdministrator);
        return -1;
    }
    RestoresDb restores;
    return restores.RequestRestore(files, wxString(), wxString(), wxString(), GetProcessCredentials().userId, false);
}

} // namespace

void RunRestoreVerification(wxWindow* panel, ConfigPipeClientThread& pipe)
{
    std::vector<VerifyEntry> entries;
    {
        // The block ends the life of this store object before the folder is prepared and the
        // restore awaited; the results are written later through a new one.
        BackupTimeHashesDb hashes;
        std::vector<BackupTimeHash> rows;
        if (!hashes.GetUnverifiedFileList(rows)) {
            Tell(panel, wxS("Failed to retrieve unverified file list."), true);
            return;
        }
        for (BackupTimeHash& row : rows)
            entries.push_back(VerifyEntry{std::move(row), wxString()});
    }
    // An empty list is a normal outcome, so it is told as information and the verify folder is not
    // touched.
    if (entries.empty()) {
        Tell(panel, wxS("No hashes stored."), false);
        return;
    }

    const wxString folder = GetTempDirectory() + GetProductPrefix() + wxS("_restore_verify");
    if (!PrepareVerifyFolder(panel, folder))
        return;

    std::vector<RestoreFile> files;
    if (!CollectRestoreFiles(entries, folder, files)) {
        Tell(panel, wxS("Could not retrieve manifest."), true);
        return;
    }
    const std::int64_t restoreId = RequestVerifyRestore(files);
    if (restoreId < 0) {
        Tell(panel, wxS("Failed to request restore."), true);
        return;
    }

    std::int64_t total = 0;
    {
        // The dialog lives only in this block, so it is gone before the hashing opens its own
        // progress dialog; the total has to be fetched while it still exists.
        WaitForRestoreDlg wait(panel, pipe, restoreId, Caption, wxS("Restoring files to verify"));
        GetPrompter().ShowModal(wait);
        if (wait.GetResult() != ResultCode::Ok) {
            // A cancel by the user ends the run silently; other failures are explained in the
            // error dialog.
            if (wait.GetResult() != CancelCode::User) {
                ErrorDialog error(panel, SenderThrough(&pipe), wait.GetResult());
                GetPrompter().ShowModal(error);
            }
            return;
        }
        total = wait.GetTotal();
    }

    VerifyCounts counts;
    if (!HashRestoredFiles(panel, entries, total, counts))
        return;

    // Each row's hash now holds the restore result instead of the backup-time hash, and rows
    // without a copy go along with an empty one.
    std::vector<BackupTimeHash> results;
    for (const VerifyEntry& entry : entries)
        results.push_back(entry.row);
    // Logged by the store; the counts are still the user's to see.
    (void)BackupTimeHashesDb().SetRestoreVerifyResult(results);

    // Only differing files turn the report into an error; files not found are counted in the text
    // but keep the information icon.
    Tell(panel, FormatRestoreVerifyReport(counts.correct, counts.incorrect, counts.notFound), counts.incorrect != 0);
}

// Counts of 5, 1 and 0 give two lines, while 5, 1 and 2 add a third for the files not found.
wxString FormatRestoreVerifyReport(std::int32_t correct, std::int32_t incorrect, std::int32_t notFound)
{
    wxString report = wxString::Format(wxS("%d file(s) verified correctly.\n%d file(s) verified incorrectly.\n"),
                                       correct, incorrect);
    if (notFound > 0)
        report += wxString::Format(wxS("%d file(s) not found in restore folder.\n"), notFound);
    return report;
}
