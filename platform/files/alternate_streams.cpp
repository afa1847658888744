/*
 * Turns a stream path into a POSIX file and an extended attribute, then reads, sets or removes
 * that attribute. The three public calls begin with SplitStreamPath and report failures through
 * the last error. Opening copies the attribute into an anonymous memory file, so that the ordinary
 * handle functions work on it and nothing done through the handle reaches the attribute.
 */
#include "platform/files/alternate_streams.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"

#include <cerrno>
#include <string>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Splits "file:name" at the colon of its last component (a drive's colon
// never counts); false, with ERROR_INVALID_NAME, when there is none.
bool SplitStreamPath(const wchar_t* streamPath, std::string& posixFile, std::string& attributeName)
{
    if (!streamPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring path = streamPath;
    const size_t lastSeparator = path.find_last_of(L"\\/");
    const size_t componentStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
    const size_t colon = path.rfind(L':');
    // In "C:\dir\a.txt:name" the last component starts at 7 and the colon is at 12, which gives
    // the file "C:\dir\a.txt" and the attribute "user.ads.name". Without ":name" the last colon is
    // the drive's, at 1 and before the component. The test for 1 catches "C:a.txt", which has no
    // separator; a one-letter file name without a folder is therefore taken for a drive. An empty
    // stream name is refused too.
    if (colon == std::wstring::npos || colon < componentStart || colon == 1 || colon + 1 == path.size()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!ToPosixPath(path.substr(0, colon), posixFile))
        return false;
    attributeName = "user.ads." + ToUtf8(path.substr(colon + 1));
    return true;
}

DWORD AttributeError(int error)
{
    // A missing attribute and a missing file give the same answer, so callers cannot tell them
    // apart by the error.
    switch (error) {
    case ENODATA:
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ErrorFromErrno(error);
    }
}

bool ReadAttribute(const std::string& posixFile, const std::string& name, std::vector<char>& bytes)
{
    for (;;) {
        const ssize_t size = getxattr(posixFile.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            break;
        bytes.resize(static_cast<size_t>(size));
        const ssize_t got = getxattr(posixFile.c_str(), name.c_str(), bytes.data(), bytes.size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked; only the bytes really read are
            // kept.
            bytes.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) // grown in between: ask for the size again
            break;
    }
    SetLastError(AttributeError(errno));
    return false;
}

} // namespace

HANDLE OpenAlternateStream(const wchar_t* streamPath)
{
    std::string posixFile;
    std::string name;
    std::vector<char> bytes;
    if (!SplitStreamPath(streamPath, posixFile, name) || !ReadAttribute(posixFile, name, bytes))
        return INVALID_HANDLE_VALUE;
    const int descriptor = memfd_create("alternate-stream", MFD_CLOEXEC);
    if (descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // From here on the descriptor belongs to the handle, and the failure path below closes it
    // through CloseHandle.
    HANDLE handle = CreateHandleForDescriptor(descriptor, std::string());
    DWORD written = 0;
    // Writing leaves the position at the end, so it is set back for the caller's first read to
    // begin at byte 0.
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        !SetFilePointerEx(handle, 0, nullptr, FILE_BEGIN)) {
        // Saved first, as closing the handle may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL WriteAlternateStream(const wchar_t* streamPath, const void* data, DWORD size)
{
    std::string posixFile;
    std::string name;
    if (!SplitStreamPath(streamPath, posixFile, name))
        return FALSE;
    // Flags 0 create the attribute or replace its whole value. Linux takes at most 64 KiB for one
    // value, and many file systems less, so a larger stream fails here.
    if (setxattr(posixFile.c_str(), name.c_str(), data, size, 0) != 0) {
        SetLastError(AttributeError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteAlternateStream(const wchar_t* streamPath)
{
    std::string posixFile;
    std::string name;
    if (!SplitStreamPath(streamPath, posixFile, name))
        return FALSE;
    // Only the attribute goes; the file and its main data stay.
    if (removexattr(posixFile.c_str(), name.c_str()) != 0) {
        SetLastError(AttributeError(errno));
        return FALSE;
    }
    return TRUE;
}
