/*
 * Makes, recognises and removes the numbered staging folders in the service's temporary folder.
 * Creation, the ownership check and the clean-up all rely on the same name prefix directly below
 * that folder. A folder is handed out only once its backup time is written, and the clean-up goes
 * by the folder's last-write time, not by that file.
 */
#include "vss/restore/staging_folders.h"

#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "runtime/threads/time_utils.h"
#include "stores/restores/vss_restore_db.h"
#include "vss/restore/restore_copy.h"

#include <vector>
#include <string>

namespace {

// Five days in FILETIME units (100 ns).
constexpr std::uint64_t kStagingLifetime = 432000ull * 10000000ull;
constexpr int kLargestStagingNumber = 100000;

// Changing this prefix would make existing folders unknown to both IsServiceStagingDirectory and
// the clean-up.
wxString StagingNamePrefix()
{
    return GetProductPrefixText() + wxS("restore_");
}

bool WriteBackupTime(const wxString& directory, std::int64_t backupTime)
{
    const wxString path = directory + wxS("\\backuptime");
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = std::to_string(backupTime) + "\n";
    DWORD written = 0;
    // The flush is part of success: the time must be on disk before the folder is handed out.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

} // namespace

bool CreateStagingDirectory(std::int64_t backupTime, wxString& directory)
{
    const wxString folder = GetTempDirectory();
    if (folder.empty()) {
        LogError("Unable to create a staging directory: no temporary folder");
        return false;
    }
    // Nobody but the service can add names to its private folder, so a
    // name found free stays free.
    for (int number = 1; number <= kLargestStagingNumber; ++number) {
        // No separator is added, so the temporary folder's path has to end with a backslash;
        // IsServiceStagingDirectory and the clean-up depend on this too.
        const wxString candidate = folder + StagingNamePrefix() + wxString::Format("%d", number);
        if (GetFileAttributesW(candidate.wc_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        // A failure here ends the search instead of trying the next number. The caller's directory
        // is set only after both steps succeed.
        if (!CreatePrivateFolder(candidate.ToStdWstring()) || !WriteBackupTime(candidate, backupTime)) {
            LogSysError("Unable to create staging directory %s", candidate);
            return false;
        }
        directory = candidate;
        return true;
    }
    LogError("Unable to create a staging directory: every name is taken");
    return false;
}

bool IsServiceStagingDirectory(const wxString& directory)
{
    const wxString folder = GetTempDirectory();
    wchar_t full[MAX_PATH];
    // Resolving first matters: with the temporary folder "C:\T\", a staging folder followed by
    // "\.." becomes "C:\T", which no longer starts with "C:\T\" and is refused.
    const DWORD length = GetFullPathNameW(directory.wc_str(), MAX_PATH, full, nullptr);
    if (folder.empty() || length == 0 || length >= MAX_PATH)
        return false;
    wxString path(full, length);
    if (path.EndsWith(wxS("\\")))
        path.RemoveLast();
    const wxString name = path.Mid(folder.length());
    // The name must be a single component, so a folder inside a staging folder does not qualify.
    // The name is meaningful only if the path starts with the folder, which is tested first.
    return path.StartsWith(folder) && name.StartsWith(StagingNamePrefix()) && name.Find(wxS('\\')) == wxNOT_FOUND &&
           IsPrivateFolder(path.ToStdWstring());
}

bool DeleteStagingDirectory(const wxString& path)
{
    // The pattern empties the folder but leaves the folder itself, which RemoveDirectoryW can then
    // delete, as it takes only empty folders. SHFileOperationW's result is not a last-error code,
    // hence the plain number in the log.
    const int result = DeleteFileTree(path + wxS("\\*"));
    if (result != 0) {
        LogError("Failed to delete contents of temporary staging directory: %d", result);
        return false;
    }
    if (!RemoveDirectoryW(path.wc_str())) {
        LogSysError("Failed to delete temporary staging directory");
        return false;
    }
    return true;
}

void DeleteRestoreStagingDirs()
{
    const wxString folder = GetTempDirectory();
    // Without a temporary folder only the sweep is skipped; the restore requests are still tidied
    // at the end.
    if (!folder.empty()) {
        const std::uint64_t now = GetCurrentFileTime();
        std::vector<wxString> stale;
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW((folder + StagingNamePrefix() + wxS("*")).wc_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::uint64_t written = FileTimeToUInt64(entry.ftLastWriteTime);
                // The test against now must come before the subtraction: the values are unsigned,
                // so a future date would wrap to a huge age and look stale. The names are gathered
                // first and deleted after the search is closed, so the listing does not change
                // while it is read.
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && written <= now &&
                    now - written > kStagingLifetime)
                    stale.push_back(folder + entry.cFileName);
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        // Logged; what is left is tried again at the next clean-up.
        for (const wxString& directory : stale)
            (void)DeleteStagingDirectory(directory);
    }
    (void)VssRestoreDb().RemoveDeletedRestoreInfo();
}
