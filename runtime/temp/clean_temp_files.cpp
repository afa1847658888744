#include "runtime/temp/clean_temp_files.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"

void CleanTempFiles()
{
    const wxString folder = GetTempDirectory();
    // Without a kept folder a bare pattern would search the current directory.
    if (folder.empty()) {
        LogError("Unable to open temp directory to clean out prepared files");
        return;
    }
    // "<prefix>_*" selects the same names as "<prefix>_*.*" does on Windows,
    // where a trailing ".*" also matches names without an extension.
    const wxString pattern = folder + GetProductPrefixText() + L"_*";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            LogSysError("Unable to open temp directory to clean out prepared files");
        return;
    }
    do {
        // What cannot be deleted as a file (a folder) stays.
        const wxString path = folder + found.cFileName;
        DeleteFileW(path.wc_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
