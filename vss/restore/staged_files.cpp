/*
 * Reads staged files in two ways: compressed ones are inflated chunk by chunk through Inflate, and
 * small number files are read raw in one go. Inflate hands each piece to a sink, which either
 * gathers it in memory for text or writes it to a new file, so neither caller deals with zlib or
 * the size check. A result counts only once the stream has ended properly; a partial one is
 * dropped.
 */
#include "vss/restore/staged_files.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Both limits count inflated bytes, so a small file that expands enormously is stopped as well.
constexpr size_t kLargestText = 16 * 1024 * 1024;
constexpr std::uint64_t kLargestFile = 1024ull * 1024 * 1024;
constexpr DWORD kChunk = 65536;
constexpr DWORD kLargestNumberFile = 256;
// zlib's window bits plus 32: either header is detected.
constexpr int kAnyFraming = 15 + 32;

// The flag opens a link itself instead of what it points to. Other openers may read but not write
// while the handle is open; the caller closes it.
HANDLE OpenStaged(const wxString& path)
{
    return CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Feeds the inflated bytes of the file to sink, which answers false to
// stop; false when the file cannot be read, is no complete stream, holds
// more than limit bytes or the sink stopped.
bool Inflate(const wxString& path, std::uint64_t limit, const std::function<bool(const char*, size_t)>& sink)
{
    const HANDLE file = OpenStaged(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, kAnyFraming) != Z_OK) {
        CloseHandle(file);
        return false;
    }
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    std::uint64_t total = 0;
    int status = Z_OK;
    bool ok = true;
    while (ok && status != Z_STREAM_END) {
        DWORD read = 0;
        // Reading 0 bytes here means the file ended before the stream did, so an empty or
        // truncated file fails.
        ok = ReadFile(file, input.data(), kChunk, &read, nullptr) && read > 0;
        stream.next_in = input.data();
        stream.avail_in = read;
        // Until the chunk is used up and no output is pending.
        do {
            stream.next_out = output.data();
            stream.avail_out = kChunk;
            status = inflate(&stream, Z_NO_FLUSH);
            // Not a failure: if a chunk inflates to exactly 65536 bytes, the full buffer causes
            // one more call, which has nothing left to do and ends here.
            if (status == Z_BUF_ERROR) { // wants more input
                status = Z_OK;
                break;
            }
            const size_t produced = kChunk - stream.avail_out;
            total += produced;
            // The limit is tested before the sink is called, so a sink never receives bytes beyond
            // it.
            ok = (status == Z_OK || status == Z_STREAM_END) && total <= limit &&
                 sink(reinterpret_cast<const char*>(output.data()), produced);
        } while (ok && stream.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&stream);
    CloseHandle(file);
    return ok;
}

} // namespace

wxString ReadStagedTextFile(const wxString& path)
{
    std::string bytes;
    if (!Inflate(path, kLargestText, [&](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        })) {
        LogWarning("Unable to read staged file %s", path);
        return wxString();
    }
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

bool InflateStagedFile(const wxString& source, const wxString& target)
{
    // CREATE_NEW fails when the target exists, so the deletion further down can only hit a file
    // made by this call.
    const HANDLE output = CreateFileW(target.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        LogWarning("Unable to create %s: %d", target, int(GetLastError()));
        return false;
    }
    bool inflated = Inflate(source, kLargestFile, [&](const char* data, size_t size) {
        DWORD written = 0;
        return WriteFile(output, data, static_cast<DWORD>(size), &written, nullptr) != FALSE;
    });
    inflated = inflated && FlushFileBuffers(output);
    // The handle shares nothing, so it must be closed before DeleteFileW can remove the file.
    CloseHandle(output);
    if (!inflated) {
        LogWarning("Unable to inflate staged file %s", source);
        DeleteFileW(target.wc_str());
    }
    return inflated;
}

std::int64_t ReadStagedNumber(const wxString& path)
{
    const HANDLE file = OpenStaged(path);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    char bytes[kLargestNumberFile];
    DWORD read = 0;
    const bool ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    if (!ok)
        return 0;
    const wxString text = wxString::FromUTF8(bytes, read).Trim(false);
    // ToLongLong accepts only text that is a number as a whole, so the digits are cut out first:
    // "\r\n-42 x" is trimmed to "-42 x", end moves from 1 to 3, and "-42" is converted. A lone "-"
    // fails and gives 0.
    size_t end = text.StartsWith(wxS("-")) ? 1 : 0;
    while (end < text.length() && text[end] >= wxS('0') && text[end] <= wxS('9'))
        ++end;
    long long number = 0;
    return text.Left(end).ToLongLong(&number) ? number : 0;
}
