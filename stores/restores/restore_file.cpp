/*
 * Writes a version's times, attributes and permissions to a restored file through its open handle,
 * in a single call.
 */
#include "stores/restores/restore_file.h"

#include "platform/base/last_error.h"
#include "platform/files/file_information.h"
#include "platform/files/file_metadata.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"

namespace {

// Attributes a restore may set; directory, compressed, encrypted and the
// like belong to the file system.
constexpr std::uint32_t kRestorableAttributes = 0x2127;

FILETIME FileTimeOfSeconds(std::uint32_t seconds)
{
    // Moves the epoch from 1970 to 1601 and scales to 100 ns units; widening first keeps the sum
    // from overflowing 32 bits.
    return UInt64ToFileTime((std::uint64_t(seconds) + 11644473600ULL) * 10000000ULL);
}

} // namespace

void RestoreFile::ApplyMetadata(HANDLE file, bool groupRestored) const
{
    DWORD permissions = 0600;
    DWORD carried = 0;
    if (PosixPermissionsOf(attributes, carried)) {
        // Carried 0754 without the group restored: others is 4, shifted to 040, so group 050
        // shrinks to 040 and the result is 0744.
        const DWORD others = carried & 07;
        permissions = (carried & 0700) | (groupRestored ? carried & 070 : (carried & 070) & (others << 3)) | others;
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        (attributes & kRestorableAttributes) | FILE_ATTRIBUTE_POSIX_MODE | (permissions << kPosixPermissionsShift);
    // Zero in this field leaves the file's creation time unchanged.
    basic.CreationTime = ctime != 0 ? std::int64_t(FileTimeToUInt64(FileTimeOfSeconds(ctime))) : 0;
    basic.LastWriteTime = std::int64_t(FileTimeToUInt64(FileTimeOfSeconds(timestamp)));
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
        LogError("Unable to set file attributes for %s: %d", targetPath, int(GetLastError()));
}
