#include "service/prepare/share_files.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "service/streams/win32_output_stream.h"

ShareFiles::ShareFiles()
{
    handles.fill(INVALID_HANDLE_VALUE);
}

ShareFiles::~ShareFiles()
{
    stream.reset();
    for (HANDLE handle : handles) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
}

bool ShareFiles::Create(const wxString& fileName, SharePool& pool)
{
    tempBase = MakeTempFileName();
    HANDLE reservation = tempBase.empty() ? INVALID_HANDLE_VALUE
                                          : CreateFileW(tempBase.wc_str(), GENERIC_WRITE, 0, nullptr,
                                                        CREATE_ALWAYS, 0, nullptr);
    if (reservation == INVALID_HANDLE_VALUE) {
        LogError("Failed to create tmp files: %s", fileName);
        return false;
    }
    CloseHandle(reservation);

    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    for (int i = 0; i < wxRsOutputStream::kShareCount; ++i) {
        const wxString share = wxString::Format("%s.%d", tempBase, i);
        handles[i] = CreateFileW(share.wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handles[i] == INVALID_HANDLE_VALUE) {
            LogError("Failed to create tmp files: %s", fileName);
            return false;
        }
        outputs.push_back(std::make_unique<wxWin32OutputStream>(handles[i], false));
    }
    stream = std::make_unique<wxRsOutputStream>(std::move(outputs), pool);
    if (stream->GetLastError() != wxSTREAM_NO_ERROR) {
        LogError("Failed to create file encoder: %s", fileName);
        return false;
    }
    return true;
}

std::array<HANDLE, wxRsOutputStream::kShareCount> ShareFiles::ReleaseHandles()
{
    stream.reset();
    std::array<HANDLE, wxRsOutputStream::kShareCount> released = handles;
    handles.fill(INVALID_HANDLE_VALUE);
    return released;
}
