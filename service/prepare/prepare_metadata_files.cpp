// The service's own files that every run sends after the user's files:
// each as a full copy, unencrypted, with backup time 0, in this order:
// "conf.dat" (a copy of the configuration, compressed), "client.log" (the
// log, compressed into log.zlib in the Data folder, which stays), the
// snapshot's documents (compressed) when shadow-copy files were read, and
// "simple.map" as it is. A file that cannot be read is left out silently.
#include "service/prepare/prepare_files_thread.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_files.h"
#include "runtime/threads/stop_utils.h"
#include "service/prepare/compressed_copy.h"
#include "stores/database/database_file.h"
#include "stores/database/sqlite_extensions.h"
#include "vss/session/snapshot_volume_map.h"

namespace {

constexpr int kConfigFileIndex = 0;
constexpr int kLogFileIndex = 1;
constexpr int kCompressedLogIndex = 2;
constexpr int kSimpleMapIndex = 6;

// Deletes the file when the object goes.
class TemporaryFile {
public:
    TemporaryFile() : path(MakeTempFileName()) {}
    ~TemporaryFile()
    {
        if (!path.empty())
            DeleteFileW(path.wc_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const wxString path;
};

// The configuration as one consistent state, even while the configuration
// utility writes it: a plain copy read meanwhile could be torn.
bool CopyConfiguration(const wxString& target)
{
    const wxString path = GetConfigFilePath(kConfigFileIndex);
    if (path.empty() || target.empty() || GetFileAttributesW(path.wc_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    try {
        wxSQLite3Database database;
        OpenDatabaseFile(database, path);
        CopyDatabaseToNewFile(database, target);
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to copy the configuration (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

} // namespace

bool PrepareFilesThread::PrepareMetadataFiles()
{
    if (IsStopRequested())
        return false;
    {
        const TemporaryFile copy;
        const TemporaryFile compressed;
        if (CopyConfiguration(copy.path) && WriteCompressedFile(copy.path, compressed.path))
            PrepareMetadataFile(L"conf.dat", compressed.path);
    }

    if (IsStopRequested())
        return false;
    const wxString compressedLog = GetDataFilePath(kCompressedLogIndex);
    if (WriteCompressedFile(GetDataFilePath(kLogFileIndex), compressedLog))
        PrepareMetadataFile(L"client.log", compressedLog);

    if (input.snapshot && !input.vssFiles.empty()) {
        if (IsStopRequested())
            return false;
        PrepareCompressedText(L"VSS\\BackupComponents.xml", input.snapshot->backupComponentsDocument);
        for (const auto& [writerId, document] : input.snapshot->writerDocuments) {
            if (IsStopRequested())
                return false;
            PrepareCompressedText(L"VSS\\" + writerId + L"\\WriterMetadata.xml", document);
        }
    }

    if (IsStopRequested())
        return false;
    PrepareMetadataFile(L"simple.map", GetDataFilePath(kSimpleMapIndex));
    return true;
}

void PrepareFilesThread::PrepareCompressedText(const wxString& manifestName, const wxString& text)
{
    const TemporaryFile compressed;
    if (WriteCompressedText(text, compressed.path))
        PrepareMetadataFile(manifestName, compressed.path);
}

void PrepareFilesThread::PrepareMetadataFile(const wxString& manifestName, const wxString& localPath)
{
    const HANDLE file = CreateFileW(localPath.wc_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    std::unique_ptr<EncodedFile> encoded;
    if (GetFileAttributesExW(localPath.wc_str(), 0, &attributes)) {
        std::uint32_t crc = 0;
        ReadRecordState(manifestName, crc);
        encoded = Encode(manifestName, file, nullptr, attributes, 0, crc, nullptr, nullptr, nullptr);
    }
    CloseHandle(file);
    // The data is in the pool: the local file may go before the record comes.
    encodedFiles->Add(std::move(encoded), [this](std::unique_ptr<PreparedFile> record) {
        if (record)
            input.queue.Push(std::move(record));
    });
}
