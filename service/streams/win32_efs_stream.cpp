/*
 * Bridges the callback-driven raw interface for encrypted files and the wx streams. Read and Write
 * store the other stream and the limit in members, then pass a static callback with the stream
 * itself as context. Each callback asks Allowance how much it may move and adds that to
 * transferred. The total runs on from one transfer to the next, so a limit is measured against
 * everything this object has moved.
 */
#include "service/streams/win32_efs_stream.h"

#include "platform/files/encrypted_file_raw.h"
#include "runtime/log/log.h"

#include <algorithm>

wxWin32EFSStream::wxWin32EFSStream(void* context, bool ownsContext) : context(context), ownsContext(ownsContext)
{
}

wxWin32EFSStream::~wxWin32EFSStream()
{
    if (ownsContext)
        CloseEncryptedFileRaw(context);
}

wxInputStream& wxWin32EFSStream::Read(wxOutputStream& output, std::uint32_t byteLimit)
{
    exportTarget = &output;
    limit = byteLimit;
    const DWORD result = ReadEncryptedFileRaw(&ExportCallback, this, context);
    // ERROR_OPERATION_ABORTED is the callback's own stop: a full output or the limit.
    if (result != ERROR_SUCCESS && result != ERROR_OPERATION_ABORTED) {
        LogError("Failed to read encrypted data: %d", static_cast<int>(result));
        wxInputStream::m_lasterror = wxSTREAM_READ_ERROR;
    }
    return *this;
}

wxOutputStream& wxWin32EFSStream::Write(wxInputStream& input, std::uint32_t byteLimit)
{
    importSource = &input;
    limit = byteLimit;
    const DWORD result = WriteEncryptedFileRaw(&ImportCallback, this, context);
    if (result != ERROR_SUCCESS && result != ERROR_OPERATION_ABORTED) {
        LogError("Failed to write encrypted data: %d", static_cast<int>(result));
        wxOutputStream::m_lasterror = wxSTREAM_WRITE_ERROR;
    }
    return *this;
}

DWORD wxWin32EFSStream::Allowance(DWORD wanted) const
{
    if (limit == kNoLimit)
        return wanted;
    // Worked out in signed 64 bits so that a total already past the limit gives 0 instead of
    // wrapping. With a limit of 1000 and 900 moved, a wish for 300 gets 100.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t(limit) - transferred);
    return static_cast<DWORD>(std::min<std::int64_t>(wanted, left));
}

DWORD wxWin32EFSStream::ExportCallback(BYTE* data, void* callbackContext, DWORD length)
{
    auto* stream = static_cast<wxWin32EFSStream*>(callbackContext);
    const DWORD count = stream->Allowance(length);
    // An empty chunk is no reason to stop, but data with no allowance left is. A chunk that
    // straddles the limit is cut and reported as success; the next one aborts.
    if (count == 0 && length > 0)
        return ERROR_OPERATION_ABORTED;
    stream->transferred += count;
    return stream->exportTarget->Write(data, count).LastWrite() == count ? ERROR_SUCCESS : ERROR_OPERATION_ABORTED;
}

DWORD wxWin32EFSStream::ImportCallback(BYTE* data, void* callbackContext, DWORD* length)
{
    auto* stream = static_cast<wxWin32EFSStream*>(callbackContext);
    const DWORD count = stream->Allowance(*length);
    if (count == 0)
        return ERROR_OPERATION_ABORTED;
    stream->transferred += count;
    wxInputStream& source = *stream->importSource;
    *length = static_cast<DWORD>(source.Read(data, count).LastRead());
    // At the end of the source, a length of 0 with ERROR_SUCCESS tells the raw interface that the
    // import is complete, so end of stream must not count as an error.
    const wxStreamError state = source.GetLastError();
    return state == wxSTREAM_NO_ERROR || state == wxSTREAM_EOF ? ERROR_SUCCESS : ERROR_OPERATION_ABORTED;
}

size_t wxWin32EFSStream::OnSysRead(void*, size_t)
{
    // A read error, not end of stream, keeps a caller from taking the file for an empty one.
    wxInputStream::m_lasterror = wxSTREAM_READ_ERROR;
    return 0;
}
