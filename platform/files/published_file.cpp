/*
 * Sets the permission bits through the handle's descriptor, so no path is looked up and the umask
 * plays no part.
 */
#include "platform/files/published_file.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"

#include <sys/stat.h>

BOOL SetPublishedFileMode(HANDLE file, PublishedFileMode mode)
{
    const int descriptor = GetHandleDescriptor(file);
    if (descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A value other than the first two gets 0500, the narrowest of the three.
    const mode_t bits = mode == PublishedFileMode::Readable     ? 0444
                        : mode == PublishedFileMode::Executable ? 0555
                                                                : 0500;
    if (fchmod(descriptor, bits) != 0)
        return FailWithErrno();
    return TRUE;
}
