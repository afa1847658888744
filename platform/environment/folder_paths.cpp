/*
 * Turns CSIDL numbers into Windows-form paths. LookUpFolder gives a constant path, asks
 * GetWindowsDirectoryW, or builds a path below the home folder from the password database.
 * SHGetFolderPathW checks the length of that path before it copies it, and passes lookup errors on
 * unchanged.
 */
#include "platform/environment/folder_paths.h"

#include "platform/drives/drive_map.h"
#include "platform/files/files.h"

#include <cerrno>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The calling user's home in Windows form.
bool GetCurrentUserHome(std::wstring& home)
{
    // The strings of entry, pw_dir among them, point into this buffer, so it must outlive their
    // last use. ERANGE means it was too small: it doubles from 4096 bytes up to 1 MiB, and then
    // the search gives up.
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && FromPosixPath(found->pw_dir, home);
}

HRESULT LookUpFolder(int csidl, std::wstring& folder)
{
    switch (csidl) {
    case CSIDL_COMMON_APPDATA: folder = L"C:\\var\\lib"; return S_OK;
    case CSIDL_SYSTEM: folder = L"C:\\usr\\lib"; return S_OK;
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: folder = L"C:\\usr"; return S_OK;
    case CSIDL_PROGRAM_FILES_COMMON:
    case CSIDL_PROGRAM_FILES_COMMONX86: folder = L"C:\\usr\\share"; return S_OK;
    case CSIDL_COMMON_STARTMENU:
    case CSIDL_COMMON_PROGRAMS: folder = L"C:\\usr\\share\\applications"; return S_OK;
    case CSIDL_COMMON_STARTUP: folder = L"C:\\etc\\xdg\\autostart"; return S_OK;
    case CSIDL_WINDOWS: {
        wchar_t windows[MAX_PATH];
        const DWORD length = GetWindowsDirectoryW(windows, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return E_FAIL;
        folder.assign(windows, length);
        return S_OK;
    }
    case CSIDL_PROGRAMS:
        if (!GetCurrentUserHome(folder))
            return E_FAIL;
        // A home that is a drive's root already ends in a backslash, and a second one must not be
        // added.
        if (folder.back() != L'\\')
            folder += L'\\';
        folder += L".local\\share\\applications";
        return S_OK;
    case CSIDL_CONTROLS:
    case CSIDL_BITBUCKET:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
    case CSIDL_COMMON_FAVORITES:
    case CSIDL_COMMON_TEMPLATES:
    case CSIDL_COMMON_DOCUMENTS:
    case CSIDL_COMMON_ADMINTOOLS:
    case CSIDL_COMMON_MUSIC:
    case CSIDL_COMMON_PICTURES:
    case CSIDL_COMMON_VIDEO: return E_FAIL;
    default: return E_INVALIDARG;
    }
}

} // namespace

HRESULT SHGetFolderPathW(void* window, int csidl, HANDLE token, DWORD flags, wchar_t* path)
{
    if (!path)
        return E_INVALIDARG;
    // Emptied before the lookup, so that the caller finds an empty string after any later failure.
    path[0] = L'\0';
    std::wstring folder;
    const HRESULT result = LookUpFolder(csidl, folder);
    if (result != S_OK)
        return result;
    // Equality fails too, because the terminating zero needs the last place: at most MAX_PATH - 1
    // characters fit.
    if (folder.size() >= MAX_PATH)
        return E_FAIL;
    folder.copy(path, folder.size());
    path[folder.size()] = L'\0';
    return S_OK;
}
