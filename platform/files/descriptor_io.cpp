/*
 * Loops over read and write until the whole job is done or fails, and opens files only when they
 * are regular. The functions do not call one another, and a descriptor passed in stays open and
 * remains the caller's.
 */
#include "platform/files/descriptor_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t readChunk = 64 * 1024;

} // namespace

bool WriteAll(int file, const void* data, size_t size, size_t* written, off_t offset)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    bool complete = true;
    while (done < size) {
        // A negative offset selects the file's own position. Otherwise the target moves with the
        // count: at offset 100 with 30 bytes done, the next piece goes to 130.
        const ssize_t put = offset < 0 ? write(file, bytes + done, size - done)
                                       : pwrite(file, bytes + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno and could repeat for ever, so it ends the loop
        // as EIO.
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            complete = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (written)
        *written = done;
    return complete;
}

int OpenRegularFile(int folder, const char* name)
{
    const int file = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return -1;
    struct stat info;
    const bool statted = fstat(file, &info) == 0;
    if (!statted || !S_ISREG(info.st_mode)) {
        const int error = statted ? EACCES : errno;
        close(file);
        errno = error;
        return -1;
    }
    return file;
}

bool ReadAll(int file, size_t limit, std::vector<BYTE>& contents)
{
    contents.clear();
    // One byte past the limit tells a file that is too large from one that
    // fills it exactly.
    for (;;) {
        // With a limit of 10 the first read asks for 11 bytes; after exactly 10, the next asks for
        // 1, and getting it means too large. The limit must be below SIZE_MAX, or limit + 1 wraps
        // to 0.
        const size_t wanted = std::min(readChunk, limit + 1 - contents.size());
        const size_t before = contents.size();
        contents.resize(before + wanted);
        const ssize_t got = read(file, contents.data() + before, wanted);
        // Drops the unfilled tail, also after an error, so that an interrupted read is retried
        // from the same state.
        contents.resize(before + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got < 0 && errno == EINTR)
            continue;
        // The pieces read before the error stay in contents; only the EFBIG case empties it.
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (contents.size() > limit) {
            contents.clear();
            errno = EFBIG;
            return false;
        }
    }
}
