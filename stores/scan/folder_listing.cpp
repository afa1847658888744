/*
 * Reads one folder with the Win32 find calls and passes on each entry that is kept. The find data
 * already carries the attributes, so they go straight to the StatMachine, and the visitor gets
 * what PutAttributes returns without a query per file.
 */
#include "stores/scan/folder_listing.h"

#include "platform/files/file_information.h"
#include "runtime/log/log.h"
#include "stores/config/stat_machine.h"

#include <cwchar>

void ListFolderEntries(const wxString& folder, StatMachine& attributes, const FolderEntryVisitor& visit)
{
    WIN32_FIND_DATAW findData;
    const HANDLE search = FindFirstFileW((folder + wxS("\\*")).wc_str(), &findData);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // A continue here jumps to the loop condition, so a skipped entry still moves the search
        // on.
        if (std::wcscmp(findData.cFileName, L".") == 0 || std::wcscmp(findData.cFileName, L"..") == 0)
            continue;
        const wxString path = folder + L'\\' + findData.cFileName;
        if (IsSkippedKind(path, findData.dwFileAttributes))
            continue;
        visit(path, attributes.PutAttributes(path, AttributesFromFindData(findData)));
    } while (FindNextFileW(search, &findData));
    FindClose(search);
}

bool IsSkippedKind(const wxString& path, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_DEVICE))
        return false;
    LogInfo("Skipping %s: a pipe, socket or device is not backed up.", path);
    return true;
}
