#include "service/prepare/share_files.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "service/streams/win32_output_stream.h"

#include <string>

// Share file i as the share stream sees it: made at the first write.
class ShareFiles::ShareFileOutput : public wxOutputStream {
public:
    ShareFileOutput(ShareFiles& files, int share) : files(files), share(share) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (!file) {
            if (!files.MakeShareFile(share, std::int64_t(size))) {
                m_lasterror = wxSTREAM_WRITE_ERROR;
                return 0;
            }
            file = std::make_unique<wxWin32OutputStream>(files.handles[share], false);
        }
        const size_t written = file->Write(buffer, size).LastWrite();
        m_lasterror = file->wxOutputStream::GetLastError();
        files.written[share] += std::int64_t(written);
        return written;
    }

private:
    ShareFiles& files;
    const int share;
    std::unique_ptr<wxWin32OutputStream> file;
};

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
    this->fileName = fileName;
    if (GetTempDirectory().empty()) {
        LogError("Failed to create tmp files: %s", fileName);
        return false;
    }
    spares = pool.Spares();

    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    for (int i = 0; i < wxRsOutputStream::kShareCount; ++i)
        outputs.push_back(std::make_unique<ShareFileOutput>(*this, i));
    stream = std::make_unique<wxRsOutputStream>(std::move(outputs), pool);
    if (stream->GetLastError() != wxSTREAM_NO_ERROR) {
        LogError("Failed to create file encoder: %s", fileName);
        return false;
    }
    return true;
}

bool ShareFiles::MakeShareFile(int share, std::int64_t firstBytes)
{
    if (handles[share] != INVALID_HANDLE_VALUE)
        return true;
    // A first write of a whole batch's share has more behind it.
    const std::int64_t expected = firstBytes + (firstBytes >= std::int64_t(ShareBatch::kShareCapacity) ? 1 : 0);
    const ShareFileSpares::Spare spare = spares->Take(PrivateFileWouldBeHeld(expected));
    if (spare.handle != INVALID_HANDLE_VALUE) {
        handles[share] = spare.handle;
        oldSizes[share] = spare.size;
        // Cut to the first write here, on a worker, rather than when the
        // record is released on the preparation thread, which that took a
        // third of; a share of one batch is all written at once. A cut that
        // fails is left to the release.
        if (spare.size > firstBytes) {
            const bool cut = SetFilePointerEx(spare.handle, firstBytes, nullptr, FILE_BEGIN) && SetEndOfFile(spare.handle);
            if (!SetFilePointerEx(spare.handle, 0, nullptr, FILE_BEGIN)) {
                LogSysError("Failed to create tmp files: %s", fileName);
                return false;
            }
            if (cut)
                oldSizes[share] = firstBytes;
        }
        return true;
    }
    std::call_once(naming, [this] { baseName = MakeTempFileName(); });
    if (!baseName.empty())
        // Not formatted: a first backup names a dozen files for each it sends.
        handles[share] = CreatePrivateFile((baseName.ToStdWstring() + L'.' + std::to_wstring(share)).c_str());
    if (handles[share] != INVALID_HANDLE_VALUE)
        return true;
    LogError("Failed to create tmp files: %s", fileName);
    return false;
}

bool ShareFiles::ReleaseHandles(std::array<HANDLE, wxRsOutputStream::kShareCount>& released)
{
    stream.reset();
    for (int i = 0; i < wxRsOutputStream::kShareCount; ++i) {
        if (!MakeShareFile(i, 0))
            return false;
        // The share was written from offset 0: the file ends where it stands.
        if (oldSizes[i] > written[i] && !SetEndOfFile(handles[i])) {
            LogSysError("Failed to create tmp files: %s", fileName);
            return false;
        }
    }
    released = handles;
    handles.fill(INVALID_HANDLE_VALUE);
    return true;
}
