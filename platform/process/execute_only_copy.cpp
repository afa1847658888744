/*
 * Copies an open program into an anonymous memory file, then drops its read permission and seals
 * it; the seals come last because a write seal would stop the copying. The caller owns the
 * returned descriptor, and a failure after its creation closes it.
 */
#include "platform/process/execute_only_copy.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

int MakeExecuteOnlyCopy(int program, const std::string& name)
{
    struct stat info;
    if (fstat(program, &info) != 0) {
        FailWithErrno();
        return -1;
    }
    // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would fail.
    const int copy = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        FailWithErrno();
        return -1;
    }
    off_t offset = 0;
    while (offset < info.st_size) {
        // sendfile advances offset and leaves program's own file position alone; one call may send
        // less than asked, hence the loop.
        const ssize_t sent = sendfile(copy, program, &offset, size_t(info.st_size - offset));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            // A file that shrank under the copy is refused too.
            SetLastError(sent < 0 ? ErrorFromErrno(errno) : ERROR_HANDLE_EOF);
            close(copy);
            return -1;
        }
    }
    if (fchmod(copy, 0111) != 0 ||
        fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        FailWithErrno();
        close(copy);
        return -1;
    }
    return copy;
}
