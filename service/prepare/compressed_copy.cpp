/*
 * Compresses a file or a text into a zlib file. The two public functions only wrap their source in
 * an input stream; WriteCompressed copies it, checks the result and removes a target that failed.
 */
#include "service/prepare/compressed_copy.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "service/prepare/stream_copy.h"
#include "runtime/streams/win32_input_stream.h"
#include "service/streams/win32_output_stream.h"

#include <wx/mstream.h>
#include <wx/zstream.h>

namespace {

bool WriteCompressed(wxInputStream& source, const wxString& target)
{
    const HANDLE file = CreateFileW(target.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written;
    {
        // Both streams end with this block, so the target's handle, opened without any sharing, is
        // closed before a failed file is deleted.
        wxWin32OutputStream sink(file, true);
        wxZlibOutputStream compressed(sink, wxZ_DEFAULT_COMPRESSION, wxZLIB_ZLIB);
        // Close flushes what zlib still holds and writes the trailer, so the sink's state is
        // tested only after it.
        written = CopyStream(source, compressed, -1) && compressed.Close() &&
                  static_cast<wxOutputStream&>(sink).IsOk();
    }
    if (!written) {
        LogError("Unable to compress into %s", target);
        DeleteFileW(target.wc_str());
    }
    return written;
}

} // namespace

bool WriteCompressedFile(const wxString& source, const wxString& target)
{
    const HANDLE file =
        CreateFileW(source.wc_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    wxWin32InputStream input(file, true);
    return WriteCompressed(input, target);
}

bool WriteCompressedText(const wxString& text, const wxString& target)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    // The memory stream reads the buffer in place, so bytes must live until the copy is done.
    wxMemoryInputStream input(bytes.data(), bytes.length());
    return WriteCompressed(input, target);
}
