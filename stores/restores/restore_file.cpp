#include "stores/restores/restore_file.h"

#include "platform/base/last_error.h"
#include "platform/files/file_metadata.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"

namespace {

// Attributes a restore may set; directory, compressed, encrypted and the
// like belong to the file system.
constexpr std::uint32_t kRestorableAttributes = 0x2127;

FILETIME FileTimeOfSeconds(std::uint32_t seconds)
{
    return UInt64ToFileTime((std::uint64_t(seconds) + 11644473600ULL) * 10000000ULL);
}

} // namespace

void RestoreFile::ApplyMetadata() const
{
    // No link is followed: the handle must be the file just put in place.
    HANDLE file = CreateFileW(targetPath.wc_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogError("Unable to open file to set metadata for %s: %d", targetPath, int(GetLastError()));
        return;
    }
    if (!SetFileAttributesW(targetPath.wc_str(), attributes & kRestorableAttributes))
        LogError("Unable to set file attributes for %s: %d", targetPath, int(GetLastError()));
    const FILETIME created = FileTimeOfSeconds(ctime);
    const FILETIME written = FileTimeOfSeconds(timestamp);
    if (!SetFileTime(file, ctime != 0 ? &created : nullptr, nullptr, &written))
        LogError("Unable to update timestamps for %s: %d", targetPath, int(GetLastError()));
    CloseHandle(file);
}
