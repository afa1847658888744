#include "runtime/temp/temp_directory.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "platform/registry/reg_key.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"

#include <wx/utils.h>

namespace {

// The one place that reads the process environment for the folder.
wxString TempFromEnvironment()
{
    wxString value;
    return wxGetEnv(L"TEMP", &value) ? value : wxString();
}

// Read past the settings sections on purpose: the folder is root's choice,
// never a user's, an administrator's or an imposed one.
bool ReadTempDirOption(wxString& folder)
{
    ScopedLogSuppression quiet;
    const wxRegKey key(GetSettingsRegistryPath() + L"\\options");
    return key.Exists() && key.HasValue(L"tempdir") && key.QuerySystemValue(L"tempdir", folder);
}

// A drive's root folder ("C:\" is the machine's root) holds the system's own
// entries and never takes temporary files.
bool IsDriveRoot(const wxString& folder)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(folder.wc_str(), MAX_PATH, full, nullptr);
    return length == 3 && full[1] == L':' && full[2] == L'\\';
}

bool IsUsableFolder(const wxString& folder)
{
    if (folder.empty() || IsDriveRoot(folder))
        return false;
    if (IsProtectedFolder(folder.ToStdWstring()))
        return true;
    if (GetLastError() == ERROR_ACCESS_DENIED)
        LogWarning("Not using %s for temporary files: other users could change what it holds", folder);
    return false;
}

wxString WindowsTempFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return wxString();
    wxString folder(buffer, length);
    if (!folder.EndsWith(L"\\"))
        folder += L'\\';
    return folder + L"Temp";
}

wxString CurrentFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    return length == 0 || length >= MAX_PATH ? wxString() : wxString(buffer, length);
}

} // namespace

wxString LookupTempDirectory()
{
    wxString folder = TempFromEnvironment();
    wxString configured;
    if (ReadTempDirOption(configured))
        folder = configured;
    if (!IsUsableFolder(folder)) {
        folder = WindowsTempFolder();
        if (!IsUsableFolder(folder)) {
            folder = CurrentFolder();
            // ".\\" as a last resort would name this same directory again.
            if (!IsUsableFolder(folder))
                folder.clear();
        }
    }
    if (!folder.empty() && !folder.EndsWith(L"\\"))
        folder += L'\\';
    return folder;
}
