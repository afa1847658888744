/*
 * Lists one folder level through the Win32 find functions, dropping entries of the other kind,
 * those hidden by the view settings and those fully excluded.
 */
#include "conf/selection/folder_entries.h"

#include "conf/selection/shell_view_resources.h"
#include "platform/files/files.h"
#include "stores/selection/always_excluded.h"

wxArrayString ListFolderEntries(const wxString& folder, FolderEntryKind kind, const ShellViewResources& resources)
{
    wxArrayString entries;
    // "C:\" stays as it is and "C:\Docs" gains a backslash, so a drive root does not get two.
    const wxString prefix = folder.EndsWith(L"\\") ? folder : folder + L"\\";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((prefix + L"*").wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    AlwaysExcludedEntries excluded(folder);
    // The first entry came with FindFirstFileW, so it is handled before the next is asked for.
    do {
        const DWORD attributes = found.dwFileAttributes;
        const wxString name(found.cFileName);
        const bool hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // An entry both hidden and system needs showHidden and showProtected; the system attribute
        // alone hides nothing.
        if ((hidden && !resources.showHidden) ||
            (hidden && (attributes & FILE_ATTRIBUTE_SYSTEM) && !resources.showProtected) ||
            isFolder != (kind == FolderEntryKind::Folders) || name == L"." || name == L"..")
            continue;
        const wxString entry = prefix + name;
        if (!excluded.IsFullyExcluded(entry, attributes))
            entries.Add(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}
