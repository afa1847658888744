/*
 * Deletes files and whole folder trees, named by a Windows list with wildcards or by one POSIX
 * path. SHFileOperationW walks the list, DeleteMatches expands a pattern into entries, and each
 * entry goes through DeleteEntryTree to RemoveEntry, which recurses. Below the opened parent
 * folder the work is relative to folder descriptors, so a path is not resolved again at each
 * level. A failure is remembered and the rest is still tried; the first error is what the caller
 * gets.
 */
#include "platform/files/file_operation.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Removes the entry of the folder, a folder with its contents; errno holds
// the first failure.
bool RemoveEntry(int folder, const std::string& name)
{
    // An entry that is already gone counts as removed. Linux answers EISDIR for a folder and POSIX
    // allows EPERM, so both lead on to the attempt to open it as one.
    if (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const int child = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0)
        return false;
    DIR* listing = fdopendir(child);
    if (!listing) {
        close(child);
        return false;
    }
    // The names are collected before anything is removed: whether readdir still returns every
    // entry of a folder that changes meanwhile is unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
    }
    bool removed = true;
    int firstError = 0;
    for (const std::string& entryName : names) {
        if (!RemoveEntry(child, entryName)) {
            firstError = firstError ? firstError : errno;
            removed = false;
        }
    }
    // The listing owns child, so it is closed only after the recursion that uses child. The folder
    // itself is removed only if everything in it went.
    closedir(listing);
    if (removed && unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return false;
    // Set again at the end, because later removals and closedir may have changed errno.
    errno = firstError;
    return removed;
}

bool HasWildcard(const std::wstring& name)
{
    return name.find_first_of(L"*?") != std::wstring::npos;
}

DWORD DeleteEntry(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return GetLastError();
    return DeleteEntryTree(posixPath) ? ERROR_SUCCESS : GetLastError();
}

// Deletes the matches of one name; 0 or the first failure.
DWORD DeleteMatches(const std::wstring& name)
{
    const size_t separator = name.find_last_of(L"\\/");
    const std::wstring pattern = separator == std::wstring::npos ? name : name.substr(separator + 1);
    if (!HasWildcard(pattern))
        return DeleteEntry(name);
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : name.substr(0, separator + 1);
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : GetLastError();
    do {
        const std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..")
            matches.push_back(folder + entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    DWORD firstError = ERROR_SUCCESS;
    for (const std::wstring& match : matches) {
        const DWORD error = DeleteEntry(match);
        if (firstError == ERROR_SUCCESS)
            firstError = error;
    }
    return firstError;
}

} // namespace

bool DeleteEntryTree(const std::string& posixPath)
{
    const size_t slash = posixPath.rfind('/');
    // A path without a slash, or ending in one, has no last component to delete.
    if (slash == std::string::npos || slash + 1 == posixPath.size()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const int folder = open(slash == 0 ? "/" : posixPath.substr(0, slash).c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT || FailWithErrno();
    const bool removed = RemoveEntry(folder, posixPath.substr(slash + 1));
    // Converts errno before close can change it.
    if (!removed)
        FailWithErrno();
    close(folder);
    return removed;
}

int SHFileOperationW(SHFILEOPSTRUCTW* operation)
{
    if (!operation || operation->wFunc != FO_DELETE || !operation->pFrom)
        return ERROR_INVALID_PARAMETER;
    DWORD firstError = ERROR_SUCCESS;
    // Steps over each name and its null. For "C:\a", null, "C:\b", null, null it moves 5
    // characters twice and stops at the empty name.
    for (const wchar_t* name = operation->pFrom; *name; name += std::wstring(name).size() + 1) {
        const DWORD error = DeleteMatches(name);
        if (firstError == ERROR_SUCCESS)
            firstError = error;
    }
    operation->fAnyOperationsAborted = FALSE;
    return static_cast<int>(firstError);
}
