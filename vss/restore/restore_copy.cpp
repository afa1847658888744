/*
 * Copies restored files into place through a temporary file, so that the target is touched only
 * after the data has been copied in full. CopyRestoredFile creates the temporary file beside the
 * target, fills it through CopyToNewFile and then swaps or moves it in, deleting it on failure.
 * Errors travel in a CopyFailure holding the step and the Windows error. Temporary names and tree
 * deletion also serve other restore code, and reads can be redirected through a replaceable
 * function.
 */
#include "vss/restore/restore_copy.h"

#include "platform/base/last_error.h"
#include "platform/files/file_metadata.h"
#include "platform/files/file_operation.h"
#include "platform/files/files.h"
#include "platform/files/replace_file.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "vss/session/component_files.h"

#include <atomic>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr DWORD kCopyBlock = 16384;
constexpr unsigned kTempNames = 0x10000;

std::mutex readLock;
std::function<BOOL(HANDLE, void*, DWORD, DWORD*)> replacedRead; // guarded by readLock

BOOL ReadBlock(HANDLE file, void* buffer, DWORD size, DWORD* read)
{
    std::function<BOOL(HANDLE, void*, DWORD, DWORD*)> reader;
    {
        std::lock_guard guard(readLock);
        // Copied under the lock and called outside it, so a slow read blocks neither other copies
        // nor SetRestoreReadFunction.
        reader = replacedRead;
    }
    return reader ? reader(file, buffer, size, read) : ReadFile(file, buffer, size, read, nullptr);
}

// Must directly follow the failed call: a cleanup call in between could change the last error.
bool Fail(CopyFailure& failure, CopyStep step)
{
    failure.step = step;
    failure.error = GetLastError();
    return false;
}

unsigned FirstTempNumber()
{
    // A random start makes clashes with names left by earlier runs unlikely; the atomic step gives
    // concurrent callers different starting points.
    static std::atomic<unsigned> next{std::random_device{}()};
    return next++;
}

// The source's data into the open copy, flushed, with the source's
// last-write time.
bool CopyIntoNewFile(HANDLE source, HANDLE copy, CopyFailure& failure)
{
    std::vector<char> block(kCopyBlock);
    for (;;) {
        DWORD read = 0;
        if (!ReadBlock(source, block.data(), kCopyBlock, &read))
            return Fail(failure, CopyStep::Read);
        // A successful read of zero bytes is the end of the file.
        if (read == 0)
            break;
        DWORD written = 0;
        if (!WriteFile(copy, block.data(), read, &written, nullptr))
            return Fail(failure, CopyStep::Write);
    }
    FILETIME lastWrite{};
    // The time is set after the last write, because writing would update it again.
    if (!FlushFileBuffers(copy) || !GetFileTime(source, nullptr, nullptr, &lastWrite) ||
        !SetFileTime(copy, nullptr, nullptr, &lastWrite))
        return Fail(failure, CopyStep::Write);
    return true;
}

} // namespace

void SetRestoreReadFunction(std::function<BOOL(HANDLE, void*, DWORD, DWORD*)> read)
{
    std::lock_guard guard(readLock);
    replacedRead = std::move(read);
}

int DeleteFileTree(const wxString& path)
{
    std::vector<wchar_t> from(path.wc_str(), path.wc_str() + path.length());
    // pFrom is a list of paths ended by an empty one, hence two nulls after the single path.
    from.insert(from.end(), {L'\0', L'\0'});
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.data();
    operation.fFlags = FOF_NOERRORUI | FOF_NOCONFIRMATION | FOF_SILENT;
    return SHFileOperationW(&operation);
}

wxString CreateRestoreTempFile(const wxString& folder)
{
    const unsigned first = FirstTempNumber();
    for (unsigned attempt = 0; attempt < kTempNames; ++attempt) {
        // Numbers wrap within four hex digits: a start of FFFF is followed by 0000, so the loop
        // tries each of the 65536 names once.
        const wxString name = wxString::Format("%s~MR%04X.tmp", JoinPath(folder, wxString()),
                                               (first + attempt) % kTempNames);
        // CREATE_NEW tests and claims the name in one step, so two callers cannot get the same
        // file.
        const HANDLE file = CreateFileW(name.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // repeat for each name.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return wxString();
    }
    SetLastError(ERROR_FILE_EXISTS);
    return wxString();
}

wxString MakeRestoreTempFile()
{
    const wxString folder = GetTempDirectory();
    if (folder.empty()) {
        LogError("Restore: GetTempPath() failed: %d", int(ERROR_PATH_NOT_FOUND));
        return wxString();
    }
    const wxString name = CreateRestoreTempFile(folder);
    if (name.empty())
        LogError("Restore: GetTempFilename() failed: %d", int(GetLastError()));
    return name;
}

bool CopyToNewFile(const wxString& source, const wxString& newFile, CopyFailure& failure)
{
    const HANDLE input = CreateFileW(source.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return Fail(failure, CopyStep::OpenSource);
    // The file must already exist, as CreateRestoreTempFile leaves it, and be empty: opening it
    // this way does not cut off old contents.
    const HANDLE output = CreateFileW(newFile.wc_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool copied = output != INVALID_HANDLE_VALUE ? CopyIntoNewFile(input, output, failure)
                                                       : Fail(failure, CopyStep::CreateCopy);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    CloseHandle(input);
    return copied;
}

bool CopyRestoredFile(const wxString& source, const wxString& target, CopyFailure& failure)
{
    // Placed in the target's folder to stay on the same volume, so the last step is a rename and
    // not a second copy.
    const wxString copy = CreateRestoreTempFile(target.BeforeLast(wxS('\\')));
    if (copy.empty())
        return Fail(failure, CopyStep::CreateCopy);
    bool copied = CopyToNewFile(source, copy, failure);
    if (copied) {
        // ReplaceFileW needs an existing target, while MoveFileExW without flags refuses one, so
        // the choice depends on whether the target is there.
        const bool replaces = GetFileAttributesW(target.wc_str()) != INVALID_FILE_ATTRIBUTES;
        copied = replaces ? ReplaceFileW(target.wc_str(), copy.wc_str(), nullptr, 0, nullptr, nullptr)
                          : MoveFileExW(copy.wc_str(), target.wc_str(), 0);
        if (!copied)
            Fail(failure, CopyStep::Replace);
    }
    // Runs after Fail has stored the error, so the deletion cannot overwrite it.
    if (!copied)
        DeleteFileW(copy.wc_str());
    return copied;
}
