#include "service/restoring/restore_session.h"

#include "net/api/basic_credential.h"
#include "net/protocol/data_request.h"
#include "net/protocol/error_reply.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "net/socket/socket_client_stream.h"
#include "platform/files/files.h"
#include "runtime/crypto/sha0.h"
#include "runtime/log/log.h"
#include "runtime/text/hex.h"
#include "runtime/text/peer_text.h"
#include "runtime/threads/batch_worker.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "runtime/threads/work_crew.h"
#include "service/prepare/encoded_version.h"
#include "service/restoring/restore_target.h"
#include "service/sending/metadata_files.h"
#include "service/streams/blowfish_blocks.h"
#include "service/streams/blowfish_input_stream.h"
#include "service/streams/held_status_queue.h"
#include "service/streams/limited_input_stream.h"
#include "service/streams/pass_through_input_stream.h"
#include "service/streams/restore_filter_input_stream.h"
#include "service/streams/win32_efs_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = 8192;
// wxInputStream::Read clears all of the buffer it is given, at every stream
// of the chain, before it reads; the connection hands over a record (up to
// 16 KiB) at a time. Asking for a piece's room at once cleared some 1 MB
// for each small file and 30 times the data of a large one.
constexpr std::size_t kReadRequest = 16 * 1024;
constexpr std::uint32_t kEncryptedAttribute = 0x4000;
// A file up to this size is read whole and checked, then handed to a
// thread that writes it, in batches of kHeldBatchFiles files or
// kHeldBatchBytes bytes, kHeldBatches at most: creating, writing, finishing
// and moving each file took a third of the restoring thread beside its
// reading, deciphering and hashing. A larger file goes to that thread in
// pieces of kPieceBytes, one a batch: deciphering it on the restoring
// thread alone took most of a large file's time (some 9 s of 1 GiB).
constexpr std::int64_t kHeldFileBytes = 1024 * 1024;
constexpr std::size_t kHeldBatchFiles = 64;
constexpr std::size_t kHeldBatchBytes = 4 * 1024 * 1024;
constexpr std::size_t kHeldBatches = 3;
// Whole blocks, so that only a file's last piece holds its padding.
constexpr std::size_t kPieceBytes = kHeldBatchBytes;
static_assert(kPieceBytes % kBlowfishBlockSize == 0);
// A piece is deciphered side by side in parts of this size.
constexpr std::size_t kPiecePartBytes = 256 * 1024;
static_assert(kPiecePartBytes % kBlowfishBlockSize == 0);
// The restoring thread reads a held file's stored bytes only; the writing
// thread and these helpers decipher, hash and write the files of a batch
// side by side: alone, the restoring thread spent most of its time on the
// cipher and the hash, and the writing thread then waited on creating,
// writing and moving one file after another.
constexpr std::size_t kCheckHelpers = 3;
// A batch of fewer files and bytes is written by the writing thread alone:
// waking the helpers and waiting for the last of them cost more than a
// few small files, the more so on a busy machine.
constexpr std::size_t kSharedWriteFiles = 8;
constexpr std::size_t kSharedWriteBytes = 256 * 1024;
const std::string kKeepalive = "keepalive\n";
constexpr std::size_t kNoFile = std::size_t(-1);

// Writes all of size bytes at offset, leaving the file's pointer alone.
bool WriteAt(HANDLE file, const void* bytes, std::size_t size, std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD written = 0;
    return WriteFile(file, bytes, DWORD(size), &written, &at) != FALSE;
}

// One file's header as the server sent it.
struct FileHeader {
    RestoreFile* record = nullptr;
    std::uint32_t time = 0;
    std::int64_t size = 0;
};

// Passes the stored bytes through and digests them as the servers' content
// hash (SHA-0), to be compared with the version's.
class ContentHashInputStream : public wxPassThroughInputStream {
public:
    explicit ContentHashInputStream(wxInputStream& source) : wxPassThroughInputStream(source) { Sha0Init(context); }

    wxString Hash()
    {
        unsigned char digest[kSha0DigestLength];
        Sha0Final(digest, context);
        return EncodeHex(sizeof digest, digest);
    }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
        m_lasterror = m_parent_i_stream->GetLastError();
        Sha0Update(context, buffer, read);
        return read;
    }

private:
    Sha0Context context;
};

// Appends what is written to a vector.
class HeldDataOutputStream : public wxOutputStream {
public:
    explicit HeldDataOutputStream(std::vector<char>& data) : data(data) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        const char* bytes = static_cast<const char*>(buffer);
        data.insert(data.end(), bytes, bytes + size);
        return size;
    }

private:
    std::vector<char>& data;
};

// A file read whole, for the writing thread to check and write.
struct HeldFile {
    FileHeader header;
    // When its header came, in milliseconds.
    std::int64_t start = 0;
    // The stored bytes; deciphered by the check when keyed.
    std::vector<char> data;
    bool keyed = false;
    // The next file of the batch with the same target path, written after
    // it by the same thread; kNoFile for none.
    std::size_t nextSameTarget = kNoFile;
    // The check's: Ok, RestoreDecryptFailed or RestoreVerifyFailed.
    std::int32_t checked = ResultCode::Ok;
    // The write's: Ok, or why it failed.
    std::int32_t written = ResultCode::Ok;
    bool placed = false;
};

// A piece of a file larger than kHeldFileBytes, in the file's order.
struct HeldPiece {
    // record null: the batch holds no piece.
    FileHeader header;
    std::int64_t start = 0;
    bool keyed = false;
    // The file's first piece creates its temporary file; its last ends it.
    bool first = false;
    bool last = false;
    // The stored bytes; kept from batch to batch, so that a large file's
    // pieces do not each map and fault in fresh memory.
    std::vector<char> data;
    // The last piece's: the content hash of the file's stored bytes.
    wxString storedHash;
};

// Small files, or one piece of a large file.
struct HeldFiles {
    std::vector<HeldFile> files;
    HeldPiece piece;
    std::size_t bytes = 0;
    bool Empty() const { return files.empty() && !piece.header.record; }
    void Clear()
    {
        files.clear();
        // A piece's bytes keep their size: growing them again for the next
        // piece would clear them first, a gibibyte for a gibibyte's file.
        piece.header.record = nullptr;
        bytes = 0;
    }
};

// What the copy of one file delivered: the bytes written and the content
// hash of the bytes stored.
struct CopiedData {
    std::int64_t written = 0;
    wxString storedHash;
};

class RestoreSession {
public:
    RestoreSession(const wxString& userName, const ByteBuffer& password, const wxString& machineId,
                   ServerConnection& server, std::vector<RestoreFile>& files, const BF_KEY* keySchedule,
                   StatusQueue* statusQueue, const FileSystemUser& requester, RestoreAhead* ahead)
        : userName(userName), password(password), machineId(machineId), server(server), files(files), ahead(ahead),
          keySchedule(keySchedule), events(statusQueue), writerEvents(statusQueue), requester(requester),
          target(requester),
          workerTargets(MakeWorkerTargets(requester, checks.WorkerCount())),
          writes(kHeldBatches, [this](HeldFiles& held) { return WriteHeld(held); }, "Writing restored files")
    {
    }

    std::int32_t Run();

private:
    // Asks for the files of list not done yet on the data connection.
    std::int32_t SendRequest(const std::vector<RestoreFile>& list);
    // The next header; done is set at "DONE\n" instead.
    std::int32_t ReadHeader(FileHeader& header, bool& done);
    std::int32_t TakeHeader(const std::string& block, std::size_t firstEnd, std::size_t secondEnd,
                            FileHeader& header);
    std::int32_t RestoreOne(const FileHeader& header);
    // Reads the file's stored bytes whole into the batch of the writing
    // thread.
    std::int32_t HoldOne(const FileHeader& header);
    // Reads a large file's stored bytes and hands them to the writing
    // thread a piece a batch, hashing them on the way.
    std::int32_t HoldPieces(const FileHeader& header);
    // Fills data from the connection; false when the data ended first.
    bool ReadStored(wxInputStream& progress, std::vector<char>& data);
    // Deciphers and hashes a held file and checks it is the version asked
    // for; on the writing thread or a helper.
    void Check(HeldFile& file) const;
    // Hands the batch being filled over and waits until every held file is
    // written; the writing thread's first failure.
    std::int32_t WriteHeldFiles();
    // On the writing thread.
    std::int32_t WriteHeld(HeldFiles& held);
    // Checks and writes the held file at index and those after it with its
    // target path, in order, unless a write of the batch failed; on the
    // writing thread or a helper.
    void WriteSameTarget(HeldFiles& held, std::size_t index, RestoreTarget& into, std::atomic<bool>& failed);
    std::int32_t WriteOne(HeldFile& file, RestoreTarget& into);
    // Deciphers and writes a piece's parts side by side with the helpers;
    // the last piece is checked and put in place.
    std::int32_t WritePiece(HeldPiece& piece);
    // Moves the written temporary file into place and marks the record done.
    static std::int32_t PutInPlace(RestoreTarget& into, RestoreFile& record, std::uint32_t time, std::int64_t start);
    static std::vector<std::unique_ptr<RestoreTarget>> MakeWorkerTargets(const FileSystemUser& requester,
                                                                         std::size_t count);
    // Whether a failed copy leaves the file undone and the session going.
    bool SkipsFile(std::int32_t result);
    // Copies an encrypted file's data from the connection into its
    // import stream.
    std::int32_t CopyData(const FileHeader& header, wxWin32EFSStream& encrypted, CopiedData& copied);
    // Whether the data copied are the version the record asks for.
    bool IsVersionAsked(const FileHeader& header, const CopiedData& copied, bool encrypted) const;
    void Push(std::unique_ptr<PipeMessage> message) { events.Push(std::move(message)); }

    const wxString& userName;
    const ByteBuffer& password;
    const wxString& machineId;
    ServerConnection& server;
    std::vector<RestoreFile>& files;
    RestoreAhead* const ahead;
    const BF_KEY* keySchedule;
    // Two or three events a file, each of which woke the pipe thread:
    // handed on together, and before every wait for the server.
    HeldStatusQueue events;
    // The writing thread's.
    HeldStatusQueue writerEvents;
    const FileSystemUser& requester;
    // Used by the writing thread while it runs, else by the session's.
    RestoreTarget target;

    // The records of each manifest path not filled yet, in the request's
    // order, so that a header finds its record without a pass over every
    // file.
    std::unordered_map<wxString, std::deque<RestoreFile*>> recordsByPath;
    SocketClient* connection = nullptr;
    std::unique_ptr<wxSocketClientStream> socketStream;
    bool undecipheredFile = false;
    bool unverifiedFile = false;
    // The writing thread's, read after it is done.
    bool undecipheredHeldFile = false;
    bool unverifiedHeldFile = false;
    // The writing thread's: the current large file's temporary file (the
    // target's) and what its pieces put in it so far.
    HANDLE pieceFile = INVALID_HANDLE_VALUE;
    std::int64_t piecesWritten = 0;
    // The writing thread's helpers.
    WorkCrew checks{kCheckHelpers};
    // Each worker's of the crew, for the small files it writes.
    const std::vector<std::unique_ptr<RestoreTarget>> workerTargets;
    // Last: its thread ends before what it uses goes.
    BatchWorker<HeldFiles, std::int32_t> writes;
};

std::int32_t RestoreSession::Run()
{
    {
        // Nothing is fetched for a requester whose identity cannot be taken.
        FileSystemIdentity identity(requester);
        if (!identity.Taken()) {
            LogError("Unable to restore as user %u: %d", unsigned(requester.userId), int(GetLastError()));
            return ResultCode::RestoreIdentityFailed;
        }
    }
    // A batch asked for ahead has its reply coming on the held connection.
    std::int32_t result = ResultCode::Ok;
    if (ahead && ahead->asked)
        result = OpenDataConnection(server, &connection);
    else
        result = SendRequest(files);
    if (ahead)
        ahead->nextAsked = false;
    if (result != ResultCode::Ok)
        return result;
    for (RestoreFile& file : files)
        if (!file.done)
            recordsByPath[file.manifestPath].push_back(&file);
    connection->SetReceiveWaitHook([this] { events.Forward(); });
    socketStream = std::make_unique<wxSocketClientStream>(connection);
    bool replyEnded = false;
    for (;;) {
        if (IsStopRequested()) {
            result = CancelCode::User;
            break;
        }
        FileHeader header;
        result = ReadHeader(header, replyEnded);
        if (result != ResultCode::Ok || replyEnded)
            break;
        result = RestoreOne(header);
        if (result != ResultCode::Ok)
            break;
    }
    socketStream.reset();
    // The connection is kept for the next session: it must not call back
    // into this one.
    connection->SetReceiveWaitHook(nullptr);
    // Nothing follows "DONE" until the server has the next request, so no
    // byte of its reply was read here. A failed send forgets the connection
    // and leaves the next batch to ask for itself.
    if (result == ResultCode::Ok && replyEnded && ahead && ahead->next)
        ahead->nextAsked = SendRequest(*ahead->next) == ResultCode::Ok;
    // What was read whole is checked and written whatever ended the session.
    if (const std::int32_t written = WriteHeldFiles(); result == ResultCode::Ok)
        result = written;
    writerEvents.Forward();
    events.Forward();
    target.DiscardTemporaryFile();
    if (result != ResultCode::Ok) {
        if (ahead)
            ahead->nextAsked = false;
        server.CloseConnection(true, &connection);
        return result;
    }
    // After "DONE" the connection stays held for the next request.
    server.CloseConnection(false, &connection);
    if (undecipheredFile || undecipheredHeldFile)
        return ResultCode::RestoreDecryptFailed;
    return unverifiedFile || unverifiedHeldFile ? ResultCode::RestoreVerifyFailed : ResultCode::Ok;
}

std::int32_t RestoreSession::SendRequest(const std::vector<RestoreFile>& asked)
{
    wxString list;
    for (const RestoreFile& file : asked) {
        if (!file.done)
            list += wxString::Format(L"%d\n%s\n", int(file.timestamp), file.manifestPath);
    }
    // The list ends without its last line feed.
    if (!list.empty())
        list.RemoveLast();
    const wxScopedCharBuffer listBytes = list.utf8_str();
    const wxString command = L"restore\n" + BuildBasicCredential(userName, password, true) + L":" + machineId +
                             wxString::Format(L"\n%d\n", int(listBytes.length()));
    std::int32_t result = OpenDataConnection(server, &connection);
    if (result == ResultCode::Ok)
        result = SendOnDataConnection(server, &connection, command);
    if (result == ResultCode::Ok)
        result = SendOnDataConnection(server, &connection, listBytes.data(), listBytes.length());
    return result;
}

std::int32_t RestoreSession::ReadHeader(FileHeader& header, bool& done)
{
    // A header, like any line, may arrive in pieces: they are put together
    // until both of its lines are whole.
    std::string block;
    for (;;) {
        char buffer[kBlockSize];
        const std::size_t received = socketStream->Read(buffer, kBlockSize - block.size()).LastRead();
        if (received == 0)
            return IsStopRequested() ? CancelCode::User : ResultCode::NoReply;
        block.append(buffer, received);
        while (block.compare(0, kKeepalive.size(), kKeepalive) == 0)
            block.erase(0, kKeepalive.size());
        const std::size_t firstEnd = block.find('\n');
        if (IsErrorReply(block.data(), block.size())) {
            if (firstEnd == std::string::npos && block.size() < kBlockSize)
                continue;
            return ParseErrorReply(wxString::FromUTF8(block.data(), block.size()));
        }
        if (block.compare(0, 5, "DONE\n") == 0) {
            done = true;
            return ResultCode::Ok;
        }
        const std::size_t secondEnd = firstEnd == std::string::npos ? firstEnd : block.find('\n', firstEnd + 1);
        if (secondEnd != std::string::npos)
            return TakeHeader(block, firstEnd, secondEnd, header);
        if (block.size() >= kBlockSize) {
            LogWarning("Restore: Expected filename, got data.  Skipping mini-restore.");
            return ResultCode::UnknownServerError;
        }
    }
}

std::int32_t RestoreSession::TakeHeader(const std::string& block, std::size_t firstEnd, std::size_t secondEnd,
                                        FileHeader& header)
{
    // "<path>|<backup time>" and "<size>"; a path may hold "|", the time
    // follows the last.
    const std::string first = block.substr(0, firstEnd);
    const std::size_t bar = first.rfind('|');
    std::uint32_t time = 0;
    std::int64_t size = 0;
    if (bar == std::string::npos || !ParseWholeNumber(std::string_view(first).substr(bar + 1), time) ||
        !ParseWholeNumber(std::string_view(block).substr(firstEnd + 1, secondEnd - firstEnd - 1), size,
                          std::int64_t(0))) {
        LogError("Malformed response to restore command: %s", wxString::FromUTF8(block.data(), block.size()));
        return ResultCode::UnknownServerError;
    }
    const wxString manifestPath = wxString::FromUTF8(first.data(), bar);
    // A request may hold a path twice (two versions): each header fills the
    // first record of that path not filled yet.
    const auto records = recordsByPath.find(manifestPath);
    if (records != recordsByPath.end() && !records->second.empty()) {
        header.record = records->second.front();
        records->second.pop_front();
    }
    if (!header.record) {
        LogError("Servers returned unknown file %s", manifestPath);
        return ResultCode::UnknownServerError;
    }
    header.time = time;
    header.size = size;
    RestoreFile& record = *header.record;
    // The record keeps the version's size: the data are checked against it.
    if (size != record.fileSize) {
        LogWarning("Servers returning file %s of size %lld, expected %lld", manifestPath, size,
                   (long long)record.fileSize);
        Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoreTotalAdd, std::int64_t(size - record.fileSize)));
    }
    LogInfo("Restoring file %s size %lld", manifestPath, size);
    // The file's first bytes came with its header.
    if (block.size() > secondEnd + 1)
        socketStream->Ungetch(block.data() + secondEnd + 1, block.size() - secondEnd - 1);
    return ResultCode::Ok;
}

std::int32_t RestoreSession::RestoreOne(const FileHeader& header)
{
    RestoreFile& record = *header.record;
    if (!(record.attributes & kEncryptedAttribute))
        return header.size <= kHeldFileBytes ? HoldOne(header) : HoldPieces(header);
    // The target is the writing thread's until it is done.
    if (const std::int32_t written = WriteHeldFiles(); written != ResultCode::Ok)
        return written;
    const std::int64_t start = GetCurrentTimeMs();
    // The folder comes first: the temporary file is made in it.
    std::int32_t result = target.EnsureFolder(record.targetPath);
    if (result != ResultCode::Ok)
        return result;
    void* context = target.CreateEncryptedTemporaryFile(record);
    if (!context)
        return ResultCode::RestoreWriteFailed;
    auto encrypted = std::make_unique<wxWin32EFSStream>(context, true);
    Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFile, record.manifestPath.AfterLast(L'\\')));
    CopiedData copied;
    result = CopyData(header, *encrypted, copied);
    encrypted.reset();
    if (result == ResultCode::Ok && !IsVersionAsked(header, copied, true))
        result = ResultCode::RestoreVerifyFailed;
    if (SkipsFile(result)) {
        target.DiscardTemporaryFile();
        return ResultCode::Ok;
    }
    if (result != ResultCode::Ok)
        return result;
    result = PutInPlace(target, record, header.time, start);
    if (result == ResultCode::Ok)
        Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFileDone));
    return result;
}

bool RestoreSession::SkipsFile(std::int32_t result)
{
    if (result != ResultCode::RestoreDecryptFailed && result != ResultCode::RestoreVerifyFailed)
        return false;
    // The file is left undone and its target untouched; the data was read
    // to its end, so the next file follows.
    (result == ResultCode::RestoreDecryptFailed ? undecipheredFile : unverifiedFile) = true;
    return true;
}

std::int32_t RestoreSession::HoldOne(const FileHeader& header)
{
    RestoreFile& record = *header.record;
    const std::int64_t start = GetCurrentTimeMs();
    Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFile, record.manifestPath.AfterLast(L'\\')));
    HeldFiles& batch = writes.Current();
    HeldFile& file = batch.files.emplace_back();
    file.header = header;
    file.start = start;
    file.keyed = keySchedule && !IsMetadataFile(record.manifestPath);
    file.data.resize(std::size_t(header.size));
    wxLimitedInputStream limited(*socketStream, header.size);
    wxRestoreFilterInputStream progress(limited, events);
    if (!ReadStored(progress, file.data)) {
        batch.files.pop_back();
        return IsStopRequested() ? CancelCode::User : ResultCode::NoReply;
    }
    batch.bytes += file.data.size();
    if (batch.files.size() < kHeldBatchFiles && batch.bytes < kHeldBatchBytes)
        return ResultCode::Ok;
    return writes.HandOver(true);
}

bool RestoreSession::ReadStored(wxInputStream& progress, std::vector<char>& data)
{
    std::size_t filled = 0;
    while (filled < data.size()) {
        const std::size_t got =
            progress.Read(data.data() + filled, std::min(kReadRequest, data.size() - filled)).LastRead();
        if (got == 0)
            return false;
        filled += got;
    }
    return true;
}

std::int32_t RestoreSession::HoldPieces(const FileHeader& header)
{
    RestoreFile& record = *header.record;
    // The small files before it are written first.
    if (const std::int32_t failure = writes.HandOver(true); failure != ResultCode::Ok)
        return failure;
    const std::int64_t start = GetCurrentTimeMs();
    Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFile, record.manifestPath.AfterLast(L'\\')));
    wxLimitedInputStream limited(*socketStream, header.size);
    wxRestoreFilterInputStream progress(limited, events);
    Sha0Context context;
    Sha0Init(context);
    // A first piece without bytes makes the temporary file at once, as the
    // header comes: a restore killed inside the file leaves it to be found.
    std::int64_t left = header.size;
    for (bool first = true; left > 0; first = false) {
        HeldPiece& piece = writes.Current().piece;
        piece.data.resize(first ? 0 : std::size_t(std::min<std::int64_t>(left, kPieceBytes)));
        if (!ReadStored(progress, piece.data)) {
            piece.data.clear();
            return IsStopRequested() ? CancelCode::User : ResultCode::NoReply;
        }
        Sha0Update(context, piece.data.data(), piece.data.size());
        piece.header = header;
        piece.start = start;
        piece.keyed = keySchedule && !IsMetadataFile(record.manifestPath);
        piece.first = first;
        left -= std::int64_t(piece.data.size());
        piece.last = left == 0;
        if (piece.last) {
            unsigned char digest[kSha0DigestLength];
            Sha0Final(digest, context);
            piece.storedHash = EncodeHex(sizeof digest, digest);
        }
        writes.Current().bytes = piece.data.size();
        if (const std::int32_t failure = writes.HandOver(true); failure != ResultCode::Ok)
            return failure;
    }
    return ResultCode::Ok;
}

void RestoreSession::Check(HeldFile& file) const
{
    const RestoreFile& record = *file.header.record;
    Sha0Context context;
    Sha0Init(context);
    Sha0Update(context, file.data.data(), file.data.size());
    unsigned char digest[kSha0DigestLength];
    Sha0Final(digest, context);
    CopiedData copied;
    copied.storedHash = EncodeHex(sizeof digest, digest);
    if (file.keyed && !file.data.empty()) {
        auto* bytes = reinterpret_cast<unsigned char*>(file.data.data());
        const std::size_t padding = file.data.size() % kBlowfishBlockSize != 0 ? 0 : [&] {
            DecipherBlocks(*keySchedule, bytes, bytes, file.data.size() / kBlowfishBlockSize);
            return BlowfishPaddingLength(bytes, file.data.size());
        }();
        if (padding == 0) {
            // Wrong key or damaged data.
            LogError("Invalid padding bytes in %s: not restored.", record.manifestPath);
            file.checked = ResultCode::RestoreDecryptFailed;
            return;
        }
        file.data.resize(file.data.size() - padding);
    }
    copied.written = std::int64_t(file.data.size());
    file.checked = IsVersionAsked(file.header, copied, false) ? ResultCode::Ok : ResultCode::RestoreVerifyFailed;
}

std::int32_t RestoreSession::WriteHeldFiles()
{
    // A failure is kept: WaitDone answers it whenever it came.
    writes.HandOver(true);
    return writes.WaitDone();
}

std::int32_t RestoreSession::WriteHeld(HeldFiles& held)
{
    if (held.piece.header.record) {
        const std::int32_t result = WritePiece(held.piece);
        writerEvents.Forward();
        return result;
    }
    // The files of one target path are written by one thread, in the
    // request's order, so that they take its free names in that order.
    std::vector<std::size_t> firsts;
    std::unordered_map<std::wstring_view, std::size_t> lastOfTarget;
    for (std::size_t index = 0; index < held.files.size(); ++index) {
        const wxString& path = held.files[index].header.record->targetPath;
        const auto [last, added] = lastOfTarget.try_emplace(std::wstring_view(path.wc_str(), path.length()), index);
        if (added) {
            firsts.push_back(index);
        } else {
            held.files[last->second].nextSameTarget = index;
            last->second = index;
        }
    }
    // A failed write ends the session: no file starts after it.
    std::atomic<bool> failed = false;
    if (held.files.size() >= kSharedWriteFiles || held.bytes >= kSharedWriteBytes) {
        checks.Run(firsts.size(), [&](std::size_t item, std::size_t worker) {
            WriteSameTarget(held, firsts[item], *workerTargets[worker], failed);
        });
    } else {
        for (const std::size_t first : firsts)
            WriteSameTarget(held, first, *workerTargets[0], failed);
    }
    // The session's answer is the first failure in the request's order.
    std::int32_t result = ResultCode::Ok;
    for (const HeldFile& file : held.files) {
        if (file.checked != ResultCode::Ok)
            (file.checked == ResultCode::RestoreDecryptFailed ? undecipheredHeldFile : unverifiedHeldFile) = true;
        if (file.placed)
            writerEvents.Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFileDone));
        if (result == ResultCode::Ok)
            result = file.written;
    }
    writerEvents.Forward();
    return result;
}

void RestoreSession::WriteSameTarget(HeldFiles& held, std::size_t index, RestoreTarget& into,
                                     std::atomic<bool>& failed)
{
    for (; index != kNoFile && !failed; index = held.files[index].nextSameTarget) {
        HeldFile& file = held.files[index];
        Check(file);
        // The file is left undone and its target untouched.
        if (file.checked != ResultCode::Ok)
            continue;
        file.written = WriteOne(file, into);
        if (file.written != ResultCode::Ok) {
            into.DiscardTemporaryFile();
            failed = true;
            return;
        }
        file.placed = true;
    }
}

std::int32_t RestoreSession::WriteOne(HeldFile& file, RestoreTarget& into)
{
    RestoreFile& record = *file.header.record;
    std::int32_t result = into.EnsureFolder(record.targetPath);
    if (result != ResultCode::Ok)
        return result;
    HANDLE handle = into.CreateTemporaryFile(record);
    if (handle == INVALID_HANDLE_VALUE)
        return ResultCode::RestoreWriteFailed;
    DWORD written = 0;
    if (!file.data.empty() && !WriteFile(handle, file.data.data(), DWORD(file.data.size()), &written, nullptr)) {
        LogError("Unable to write restore file %s", record.manifestPath);
        return ResultCode::RestoreWriteFailed;
    }
    return PutInPlace(into, record, file.header.time, file.start);
}

std::int32_t RestoreSession::WritePiece(HeldPiece& piece)
{
    RestoreFile& record = *piece.header.record;
    if (piece.first) {
        piecesWritten = 0;
        if (const std::int32_t result = target.EnsureFolder(record.targetPath); result != ResultCode::Ok)
            return result;
        pieceFile = target.CreateTemporaryFile(record);
        if (pieceFile == INVALID_HANDLE_VALUE)
            return ResultCode::RestoreWriteFailed;
    }
    std::size_t length = piece.data.size();
    // Only the last piece may end inside a block: such a file was not
    // stored by this cipher.
    bool deciphered = !piece.keyed || length % kBlowfishBlockSize == 0;
    // The parts are deciphered and written side by side, at their place in
    // the file; a keyed file's last part waits from heldFrom until its
    // padding is known.
    auto* bytes = reinterpret_cast<unsigned char*>(piece.data.data());
    const std::size_t parts = deciphered ? (length + kPiecePartBytes - 1) / kPiecePartBytes : 0;
    const bool paddingLast = piece.keyed && piece.last;
    const std::size_t heldFrom = paddingLast && parts > 0 ? (parts - 1) * kPiecePartBytes : length;
    const std::int64_t offset = piecesWritten;
    std::atomic<bool> writeFailed = false;
    checks.Run(parts, [&, this](std::size_t part, std::size_t) {
        const std::size_t from = part * kPiecePartBytes;
        const std::size_t size = std::min(kPiecePartBytes, length - from);
        if (piece.keyed)
            DecipherBlocks(*keySchedule, bytes + from, bytes + from, size / kBlowfishBlockSize);
        if (from < heldFrom && !WriteAt(pieceFile, bytes + from, size, offset + std::int64_t(from)))
            writeFailed = true;
    });
    if (deciphered && paddingLast) {
        const std::size_t padding = BlowfishPaddingLength(bytes, length);
        deciphered = padding != 0;
        length -= padding;
    }
    if (!deciphered) {
        // Wrong key or damaged data: the file is left undone and its target
        // untouched.
        LogError("Invalid padding bytes in %s: not restored.", record.manifestPath);
        undecipheredHeldFile = true;
        target.DiscardTemporaryFile();
        return ResultCode::Ok;
    }
    const std::int64_t heldAt = offset + std::int64_t(heldFrom);
    if (writeFailed || (length > heldFrom && !WriteAt(pieceFile, bytes + heldFrom, length - heldFrom, heldAt))) {
        LogError("Unable to write restore file %s", record.manifestPath);
        return ResultCode::RestoreWriteFailed;
    }
    piecesWritten += std::int64_t(length);
    if (!piece.last)
        return ResultCode::Ok;
    CopiedData copied;
    copied.written = piecesWritten;
    copied.storedHash = piece.storedHash;
    if (!IsVersionAsked(piece.header, copied, false)) {
        unverifiedHeldFile = true;
        target.DiscardTemporaryFile();
        return ResultCode::Ok;
    }
    LogInfo("Restored %s", record.targetPath);
    const std::int32_t result = PutInPlace(target, record, piece.header.time, piece.start);
    if (result == ResultCode::Ok)
        writerEvents.Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFileDone));
    return result;
}

std::int32_t RestoreSession::PutInPlace(RestoreTarget& into, RestoreFile& record, std::uint32_t time,
                                        std::int64_t start)
{
    // The file's time is the one the server sent; the record keeps the
    // version's until the file is in place (a retry asks for that).
    RestoreFile written = record;
    written.timestamp = time;
    into.Finish(written);
    const std::int32_t result = into.MoveIntoPlace(record);
    if (result != ResultCode::Ok)
        return result;
    record.restoreTime = GetCurrentTimeMs() - start;
    record.done = true;
    record.timestamp = time;
    return ResultCode::Ok;
}

std::vector<std::unique_ptr<RestoreTarget>> RestoreSession::MakeWorkerTargets(const FileSystemUser& requester,
                                                                               std::size_t count)
{
    std::vector<std::unique_ptr<RestoreTarget>> targets;
    for (std::size_t worker = 0; worker < count; ++worker)
        targets.push_back(std::make_unique<RestoreTarget>(requester));
    return targets;
}

bool RestoreSession::IsVersionAsked(const FileHeader& header, const CopiedData& copied, bool encrypted) const
{
    const RestoreFile& record = *header.record;
    // Deciphered data lose the padding that made their stored size.
    const bool keyed = keySchedule && !IsMetadataFile(record.manifestPath);
    const bool sizeRight = header.size == record.fileSize &&
                           (encrypted || StoredFileSize(copied.written, keyed) == record.fileSize);
    const bool hashRight = record.contentHash.empty() || copied.storedHash.CmpNoCase(record.contentHash) == 0;
    if (sizeRight && hashRight)
        return true;
    LogError("Servers returned another version of %s (%lld bytes stored, %lld written, hash %s; the version has "
             "%lld bytes, hash %s): not restored.",
             record.manifestPath, (long long)header.size, (long long)copied.written, copied.storedHash,
             (long long)record.fileSize, record.contentHash.empty() ? wxString(L"unknown") : record.contentHash);
    return false;
}

std::int32_t RestoreSession::CopyData(const FileHeader& header, wxWin32EFSStream& encrypted, CopiedData& copied)
{
    const RestoreFile& record = *header.record;
    wxLimitedInputStream limited(*socketStream, header.size);
    ContentHashInputStream stored(limited);
    std::unique_ptr<wxBlowfishInputStream> cipher;
    if (keySchedule && !IsMetadataFile(record.manifestPath))
        cipher = std::make_unique<wxBlowfishInputStream>(stored, *keySchedule);
    wxRestoreFilterInputStream progress(cipher ? static_cast<wxInputStream&>(*cipher) : stored, events);

    std::int64_t delivered = 0;
    for (;;) {
        encrypted.Write(progress, wxWin32EFSStream::kNoLimit);
        const bool writeFailed = encrypted.wxOutputStream::GetLastError() == wxSTREAM_WRITE_ERROR;
        if (IsStopRequested())
            return CancelCode::User;
        if (connection->GetState() != SocketStateConnected)
            return ResultCode::NoReply;
        if (writeFailed) {
            LogError("Unable to write restore file %s", record.manifestPath);
            return ResultCode::RestoreWriteFailed;
        }
        if (cipher && cipher->GetLastError() == wxSTREAM_READ_ERROR)
            break;
        const std::int64_t before = delivered;
        delivered = limited.TellI();
        if (delivered >= header.size) {
            copied.storedHash = stored.Hash();
            LogInfo("Restored %s", record.targetPath);
            return ResultCode::Ok;
        }
        LogInfo("Continuing streaming (%lld/%lld, %d)", (long long)delivered, (long long)header.size,
                int(connection->GetState()));
        if (cipher)
            LogInfo("BF padding: %d", cipher->PaddingRemoved() ? 1 : 0);
        // A pass that moved nothing would be followed by the same.
        if (delivered == before)
            return ResultCode::NoReply;
    }
    // Wrong key or damaged data: what is left of the file is read past so
    // that the next header follows.
    LogError("Invalid padding bytes in %s: not restored.", record.manifestPath);
    char buffer[kBlockSize];
    while (limited.TellI() < header.size && limited.Read(buffer, sizeof buffer).LastRead() > 0) {
    }
    return limited.TellI() < header.size ? ResultCode::NoReply : ResultCode::RestoreDecryptFailed;
}

} // namespace

std::int32_t RestoreFiles(const wxString& userName, const ByteBuffer& password, const wxString& machineId,
                          ServerConnection& server, std::vector<RestoreFile>& files, const BF_KEY* keySchedule,
                          StatusQueue* statusQueue, const FileSystemUser& requester, RestoreAhead* ahead)
{
    return RestoreSession(userName, password, machineId, server, files, keySchedule, statusQueue, requester, ahead)
        .Run();
}
