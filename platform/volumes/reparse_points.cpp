/*
 * Stores a junction as a symbolic link and converts between the link and Windows reparse data.
 * Setting checks the buffer, takes the substitute name from it, turns that into a POSIX path and
 * has PlaceLink put the link in the folder's place. Getting goes the other way: it reads the link,
 * makes its text absolute, turns it into a Windows path and builds the buffer with both names.
 * Both directions use IsJunctionLink, which decides by the link's target whether it counts as a
 * junction.
 */
#include "platform/volumes/reparse_points.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/resources/utf16_text.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t headerSize = 8;
constexpr size_t mountPointPathBuffer = 16;
constexpr size_t symbolicLinkPathBuffer = 20;
const std::wstring substitutePrefix = L"\\??\\";

unsigned ReadU16(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

std::uint32_t ReadU32(const std::uint8_t* bytes)
{
    return std::uint32_t(ReadU16(bytes)) | std::uint32_t(ReadU16(bytes + 2)) << 16;
}

void PutU16(std::vector<std::uint8_t>& out, size_t offset, size_t value)
{
    out[offset] = static_cast<std::uint8_t>(value);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, size_t offset, std::uint32_t value)
{
    PutU16(out, offset, value & 0xFFFF);
    PutU16(out, offset + 2, value >> 16);
}

// The substitute name of mount-point data, checked against the buffer.
bool ReadSubstituteName(const std::uint8_t* bytes, DWORD size, std::wstring& name)
{
    // The length field must match the buffer exactly: 44 bytes need a data length of 36.
    if (size < mountPointPathBuffer || ReadU16(bytes + 4) != size - headerSize)
        return false;
    const unsigned offset = ReadU16(bytes + 8);
    const unsigned length = ReadU16(bytes + 10);
    // An odd length would split a UTF-16 unit. The sum cannot overflow, as offset and length are
    // at most 65535 each.
    if (length % 2 != 0 || mountPointPathBuffer + offset + length > size)
        return false;
    const std::uint8_t* text = bytes + mountPointPathBuffer + offset;
    for (unsigned i = 0; i < length; i += 2) {
        // A null inside the name would cut the path short in the C calls that receive it later.
        if (ReadU16(text + i) == 0)
            return false;
    }
    name = DecodeUtf16(text, length);
    return true;
}

// A link to a folder, or to nothing: what a junction is here.
bool IsJunctionLink(const std::string& posixPath)
{
    struct stat target;
    // stat follows the link, so a failure includes a dangling one. A plain folder passes as well:
    // callers check first with lstat that they have a link.
    return stat(posixPath.c_str(), &target) != 0 || S_ISDIR(target.st_mode);
}

// Replaces an empty folder, or a link, by a link to target.
bool PlaceLink(const std::string& posixPath, const std::string& target)
{
    struct stat info;
    if (lstat(posixPath.c_str(), &info) != 0)
        return FailWithErrno();
    // A link to a file does not enter here and fails below with ERROR_DIRECTORY, since lstat
    // reports a link and not a folder.
    if (S_ISLNK(info.st_mode) && IsJunctionLink(posixPath)) {
        // A new link beside the old one, renamed over it: the junction never vanishes.
        static std::atomic<unsigned> made{0};
        // The process id and the counter keep names apart between processes and threads. The name
        // lies in the same folder because rename cannot cross file systems.
        const std::string temporary = posixPath + ".junction-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        if (symlink(target.c_str(), temporary.c_str()) != 0)
            return FailWithErrno();
        if (rename(temporary.c_str(), posixPath.c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            SetLastError(ErrorFromErrno(error));
            return false;
        }
        return true;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    // rmdir refuses a folder with contents, so no separate test is needed that could be outdated
    // by the time of removal.
    if (rmdir(posixPath.c_str()) != 0) {
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
        return false;
    }
    if (symlink(target.c_str(), posixPath.c_str()) != 0) {
        const int error = errno;
        // Leave the folder as it was.
        mkdir(posixPath.c_str(), info.st_mode & 07777);
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    return true;
}

// The link's target as an absolute path without "." and "..".
std::string AbsoluteTarget(const std::string& linkPath, const std::string& text)
{
    // Works on the text alone, so the target need not exist. Example: link /a/b/link with text
    // ../c joins to /a/b/../c and yields /a/c.
    std::string joined = text;
    if (joined.empty() || joined[0] != '/')
        joined = linkPath.substr(0, linkPath.rfind('/')) + "/" + text;
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= joined.size()) {
        const size_t end = std::min(joined.find('/', start), joined.size());
        const std::string name = joined.substr(start, end - start);
        if (name == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!name.empty() && name != ".") {
            components.push_back(name);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& component : components)
        path += "/" + component;
    return path.empty() ? "/" : path;
}

} // namespace

BOOL SetReparsePointData(const wchar_t* folder, const void* data, DWORD size)
{
    if (!folder || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size < headerSize) {
        SetLastError(ERROR_INVALID_REPARSE_DATA);
        return FALSE;
    }
    // The tag is tested before the lengths, so other kinds of reparse data get ERROR_NOT_SUPPORTED
    // even when their layout differs.
    if (ReadU32(bytes) != IO_REPARSE_TAG_MOUNT_POINT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::wstring substitute;
    if (!ReadSubstituteName(bytes, size, substitute) || substitute.rfind(substitutePrefix, 0) != 0) {
        SetLastError(ERROR_INVALID_REPARSE_DATA);
        return FALSE;
    }
    std::string posixTarget;
    if (!ToPosixPath(substitute.substr(substitutePrefix.size()), posixTarget)) {
        SetLastError(ERROR_INVALID_REPARSE_DATA);
        return FALSE;
    }
    std::string posixFolder;
    if (!ToPosixPath(folder, posixFolder))
        return FALSE;
    // The target is not looked up: a junction to a missing folder can be made.
    return PlaceLink(posixFolder, posixTarget);
}

BOOL GetReparsePointData(const wchar_t* path, void* data, DWORD size, DWORD* returned)
{
    if (returned)
        *returned = 0;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return FALSE;
    struct stat info;
    if (lstat(posixPath.c_str(), &info) != 0)
        return FailWithErrno();
    if (!S_ISLNK(info.st_mode)) {
        SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return FALSE;
    }
    std::vector<char> text(PATH_MAX);
    const ssize_t length = readlink(posixPath.c_str(), text.data(), text.size());
    if (length < 0)
        return FailWithErrno();
    const std::string target = AbsoluteTarget(posixPath, std::string(text.data(), static_cast<size_t>(length)));
    std::wstring windowsTarget;
    if (!FromPosixPath(target, windowsTarget))
        return FALSE;

    const bool file = !IsJunctionLink(posixPath);
    const size_t pathBuffer = file ? symbolicLinkPathBuffer : mountPointPathBuffer;
    std::vector<std::uint8_t> substitute;
    AppendUtf16(substitute, substitutePrefix + windowsTarget);
    std::vector<std::uint8_t> print;
    AppendUtf16(print, windowsTarget);
    // Zero-filled, which leaves the reserved field and a symbolic link's flags at 0.
    std::vector<std::uint8_t> out(pathBuffer);
    PutU32(out, 0, file ? IO_REPARSE_TAG_SYMLINK : IO_REPARSE_TAG_MOUNT_POINT);
    PutU16(out, 8, 0);
    PutU16(out, 10, substitute.size());
    // Skips the substitute name's null. For C:\d the substitute name takes 16 bytes, the print
    // name starts at 18 and takes 8, and a mount point's buffer comes to 16 + 16 + 2 + 8 + 2 = 44
    // bytes.
    PutU16(out, 12, substitute.size() + 2);
    PutU16(out, 14, print.size());
    out.insert(out.end(), substitute.begin(), substitute.end());
    out.insert(out.end(), {0, 0});
    out.insert(out.end(), print.begin(), print.end());
    out.insert(out.end(), {0, 0});
    PutU16(out, 4, out.size() - headerSize);
    // Lengths above 65535 would have been truncated in the 16-bit fields; this limit refuses them
    // before anything is copied out.
    if (out.size() > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) {
        SetLastError(ERROR_INVALID_REPARSE_DATA);
        return FALSE;
    }
    // A failed call leaves *returned at 0 and does not tell the size needed; a buffer of
    // MAXIMUM_REPARSE_DATA_BUFFER_SIZE is large enough for every result.
    if (!data || size < out.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, out.data(), out.size());
    if (returned)
        *returned = static_cast<DWORD>(out.size());
    return TRUE;
}
