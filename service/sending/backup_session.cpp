/*
 * Sends one batch of prepared files over a data connection and notes on each record what became of
 * it. Run sends the command and a compressed patch list; the reply names, by hash, the files and
 * fragments wanted. UploadRequested sends those in the order of the requested map, taking in
 * acknowledgements between files and waiting for the rest at the end, and Finish closes the
 * exchange with DONE. Acknowledgements carry no file name, so they are matched to files by order
 * alone, through pendingAck. The first step that returns something other than Ok ends the session.
 */
#include "service/sending/backup_session.h"

#include "net/api/basic_credential.h"
#include "net/protocol/data_request.h"
#include "net/protocol/error_reply.h"
#include "net/protocol/server_version.h"
#include "net/reply_codes.h"
#include "net/socket/server_silence.h"
#include "net/socket/socket_client.h"
#include "net/socket/socket_wait_limit.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/pipe/throughput_meter.h"
#include "runtime/text/peer_text.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "service/sending/fragment_upload.h"
#include "service/sending/metadata_files.h"
#include "service/sending/wire_text.h"
#include "service/streams/held_status_queue.h"
#include "stores/file_states/file_state_db.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kAllFragments = 12;
// A requested-list line: a 40-digit hash and up to twelve fragment numbers,
// with room to spare.
constexpr std::size_t kMaxRequestedLineLength = 128;
// "backuptime <t>" or the list's length.
constexpr std::size_t kMaxHeadLineLength = 64;
// An acknowledgement or an error reply, which names a file.
constexpr std::size_t kMaxReplyLineLength = 8192;
// After an empty poll for acknowledgements the session waits this long at
// most for more bytes; kAckPollLimit empty polls in a row (50 minutes) end
// it as a silent server's.
constexpr int kAckPollLimit = 30000;
constexpr DWORD kAckPollMilliseconds = 100;
// The long wait is logged once a minute, so that a user sees what the run
// waits for.
constexpr int kAckPollsPerMinute = 600;
constexpr size_t kMeterCapacity = 65536;

// What a file adds to the progress when none of it has to be sent: with shares of 1000 bytes,
// 12000.
std::int64_t WholeFileShares(const PreparedFile& record)
{
    return kAllFragments * ShareSizeOf(record.GetPatch().patchsize);
}

// A record's line of the patch list.
void AppendFileLine(std::string& list, const PreparedFile& record, bool withChecksum)
{
    const PatchInfo& patch = record.GetPatch();
    AppendUtf8(list, record.GetFileName());
    list += '|';
    // Each number brings its own colon, so the hash needs none before it. The line reads
    // name|backuptime:mtime:ctime:filesize:compressedsize:hash:patchsize:attribs, then :checksum
    // for a newer server.
    for (const std::int64_t number : {std::int64_t(patch.backuptime), std::int64_t(patch.mtime),
                                      std::int64_t(patch.ctime), patch.filesize, patch.compressedsize}) {
        AppendNumber(list, number);
        list += ':';
    }
    AppendUtf8(list, patch.hash);
    list += ':';
    AppendNumber(list, patch.patchsize);
    list += ':';
    AppendNumber(list, patch.attribs, 8);
    if (withChecksum) {
        // The stored checksum's bytes are the sum in wire order.
        static constexpr char kHexDigits[] = "0123456789abcdef";
        const std::uint32_t stored = record.GetRecordChecksum();
        std::uint8_t bytes[4];
        // Copied as memory rather than shifted out of the number, so that the bytes keep the order
        // they are stored in.
        std::memcpy(bytes, &stored, sizeof bytes);
        list += ':';
        for (const std::uint8_t byte : bytes) {
            // High half first: the byte 0x3a gives "3" and then "a". Leading zeros stay, so the
            // sum takes eight digits whatever its value.
            list += kHexDigits[byte >> 4];
            list += kHexDigits[byte & 15];
        }
    }
    list += '\n';
}

// One session's bookkeeping over the batch.
class BackupSession {
public:
    // Most arguments are kept as references or pointers and must outlive the session; SendBackup
    // meets this by running a temporary within its own call.
    BackupSession(const wxString& machineId, PreparedBatch& batch, ServerConnection& server,
                  const wxString& userName, const ByteBuffer& password, BackupSessionOutcome& outcome,
                  StatusQueue* statusQueue, HistoryEntry* history, const wxString& userRecord,
                  const std::function<void()>& whileServerCommits)
        : machineId(machineId), batch(batch), server(server), userName(userName), password(password),
          outcome(outcome), events(statusQueue), history(history), userRecord(userRecord),
          whileServerCommits(whileServerCommits), meter(kMeterCapacity)
    {
    }

    std::int32_t Run();

private:
    std::int32_t ReadRequestedList(std::string block);
    // Takes the next line of the reply's head out of block, receiving
    // more as needed.
    std::int32_t ReceiveHeadLine(std::string& block, std::string& line);
    std::int32_t TakeRequestedList(std::string list);
    // Logs what the servers sent and ends the session with their error.
    std::int32_t InvalidReply(const char* what, const std::string& text);
    std::int32_t UploadRequested();
    // Takes in the complete acknowledgement lines received so far.
    std::int32_t TakeAcknowledgements();
    std::int32_t PollAcknowledgements(bool& gotData);
    std::int32_t Finish();
    std::int32_t RefusedBatch(const std::string& block);
    // Hands the result back, so that a caller can close and return in one statement. Failures
    // close with true; the orderly ends, in RefusedBatch and Finish, close with false.
    std::int32_t Fail(std::int32_t result)
    {
        server.CloseConnection(true, &connection);
        return result;
    }

    HistoryFileDetail* DetailOf(const PreparedFile& record);
    void MarkForFullBackup(const PreparedFile& record);
    void Event(PipeMessageCode code, std::int64_t value64 = 0, std::uint32_t value2 = 0)
    {
        events.PushProgress(code, value64, value2);
    }
    // Moves the progress for bytes that never go over the connection. The sum in outcome has to
    // grow by the same amount, or a later correction would not match what was shown.
    void CountAsSent(std::int64_t bytes)
    {
        Event(PipeMessageCode::SendProgress, bytes, 0);
        outcome.bytesAccounted += bytes;
    }
    void DumpHashTable();

    const wxString& machineId;
    PreparedBatch& batch;
    ServerConnection& server;
    const wxString& userName;
    const ByteBuffer& password;
    BackupSessionOutcome& outcome;
    // Pushed together rather than one by one; everything held goes on
    // before each wait for the server and when the session ends.
    HeldStatusQueue events;
    HistoryEntry* history;
    const wxString& userRecord;
    const std::function<void()>& whileServerCommits;

    SocketClient* connection = nullptr;
    // Decides whether list lines carry the checksum, and is handed to SendFragments as well.
    bool newerServer = false;
    // The servers' time for this backup, or the local clock when they send none; accepted records
    // are stamped with it.
    std::uint32_t backupTime = 0;
    // The first record of the batch with each hash. The batch owns the records, so none may leave
    // it while the session still looks them up here.
    std::map<wxString, PreparedFile*> byHash;
    // Further records whose hash is already in byHash. They are never uploaded and share the
    // acknowledgement of their first twin.
    std::multimap<wxString, PreparedFile*> duplicates;
    // Fragment numbers wanted per hash. The map's sort order is the order of upload and therefore
    // of the acknowledgements.
    std::map<wxString, std::set<int>> requested;
    // The first file not yet acknowledged. It points into requested, which must be complete before
    // it is set.
    std::map<wxString, std::set<int>>::iterator pendingAck;
    // Received acknowledgement bytes not yet a whole line.
    std::string ackBuffer;
    ThroughputMeter meter;
    UploadLimitLook limitLook;
};

// Null without a history, for metadata files and for a missing entry, so callers have to test the
// result.
HistoryFileDetail* BackupSession::DetailOf(const PreparedFile& record)
{
    if (!history || IsMetadataFile(record.GetFileName()))
        return nullptr;
    HistoryFileDetail* detail = history->GetFileDetails().find(record.GetFileName());
    if (!detail)
        LogError("Unable to find a details entry for %s", record.GetFileName());
    return detail;
}

// Clears the uploaded flag too, because UploadRequested sets it once the bytes are out, before the
// servers have judged them.
void BackupSession::MarkForFullBackup(const PreparedFile& record)
{
    if (HistoryFileDetail* detail = DetailOf(record))
        detail->flags = (detail->flags | kDetailFullBackupNext) & ~kDetailUploaded;
    // Logged by the store; the file's changes stay in the journal, so the
    // next run sends it again either way.
    (void)FileStateDb().ClearFileState(record.GetFileName());
}

void BackupSession::DumpHashTable()
{
    LogInfo("Hash to file:");
    for (const auto& [hash, record] : byHash)
        LogInfo("    %s => %s %d (%s)", hash, record->GetHash(), hash == record->GetHash() ? 1 : 0,
                record->GetFileName());
}

std::int32_t BackupSession::Run()
{
    // The caller's outcome may still hold an earlier attempt's sums; this session counts from
    // zero.
    outcome = BackupSessionOutcome();
    const wxString command = L"backup\n" + FormatProductVersion(L'.') + L":" +
                             BuildBasicCredential(userName, password, true) + L":" + machineId + L"\n";
    // The server version decides the line forms; a new connection tells it.
    if (IsStopRequested())
        return CancelCode::User;
    std::int32_t result = server.GetDataConnection(&connection);
    if (result != ResultCode::Ok)
        return result;
    newerServer = IsServerNewerThan1040(server.GetServerVersion());

    std::string patchList = "USER\n";
    AppendUtf8(patchList, userRecord);
    patchList += "\nFILES\n";
    for (std::unique_ptr<PreparedFile>& record : batch) {
        // emplace refuses a hash it already has. Of three files with equal content the first goes
        // into byHash and two into duplicates, counted as sent at once; all three still get their
        // own line in the list.
        if (!byHash.emplace(record->GetHash(), record.get()).second) {
            duplicates.emplace(record->GetHash(), record.get());
            if (HistoryFileDetail* detail = DetailOf(*record))
                detail->flags |= kDetailSameContent;
            CountAsSent(WholeFileShares(*record));
        }
        AppendFileLine(patchList, *record, newerServer);
        if (IsStopRequested())
            return CancelCode::User;
    }
    // With no files the list would end right after "FILES"; a blank line takes the place of the
    // entries.
    if (batch.empty())
        patchList += "\n";
    Event(PipeMessageCode::FileListExchange);

    result = SendOnDataConnection(server, &connection, command);
    if (result == ResultCode::Ok) {
        // compressBound gives the worst case for this input, so compress cannot run out of room;
        // the list can even grow a little when it is short.
        uLongf compressedLength = std::max<uLongf>(1024, compressBound(uLong(patchList.size())));
        std::vector<Bytef> compressed(compressedLength);
        if (compress(compressed.data(), &compressedLength, reinterpret_cast<const Bytef*>(patchList.data()),
                     uLong(patchList.size())) != Z_OK) {
            LogError("Compressing change list failed");
            return Fail(ResultCode::SendFailed);
        }
        // compress has set compressedLength to the bytes really used. The length goes first
        // because compressed data may contain any byte, a newline included, and so cannot be ended
        // by one.
        const std::string lengthLine = std::to_string(compressedLength) + "\n";
        result = SendOnDataConnection(server, &connection, lengthLine.data(), lengthLine.size());
        if (result == ResultCode::Ok)
            result = SendOnDataConnection(server, &connection, compressed.data(), compressedLength);
    }
    if (result != ResultCode::Ok)
        return result;
    if (IsLogLevelInForce(wxLOG_Info))
        LogInfo("Sent patchlist: %s", wxString::FromUTF8(patchList.data(), patchList.size()));

    events.Forward();
    char buffer[8192];
    std::size_t size = sizeof buffer;
    // One receive may bring part of a line, or the head, the list and more; ReadRequestedList gets
    // the block as it came and sorts that out.
    if (!connection->Receive(buffer, size) || size == 0)
        return DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
    result = ReadRequestedList(std::string(buffer, size));
    if (result != ResultCode::Ok)
        return result;
    result = UploadRequested();
    if (result != ResultCode::Ok)
        return result;
    return Finish();
}

// Ends the session on an error reply to the patch list. Only a bad file size gets more than that:
// the reply's message is then the name of the file, which is marked for a full backup and taken
// out of the batch, so that the caller can send the others. A name not found in the batch changes
// nothing.
std::int32_t BackupSession::RefusedBatch(const std::string& block)
{
    wxString message;
    const std::int32_t code = ParseErrorReply(wxString::FromUTF8(block.data(), block.size()), &message);
    if (code != ResultCode::BadFileSize)
        return Fail(code);
    server.CloseConnection(false, &connection);
    LogError("%s: Bad filesize in manifest.  Backing up full file next time.\n", message);
    auto bad = std::find_if(batch.begin(), batch.end(), [&](const auto& record) {
        return record->GetFileName() == message;
    });
    if (bad != batch.end()) {
        MarkForFullBackup(**bad);
        // Destroys a record that byHash or duplicates still points to. That holds only because the
        // result returned below ends the session before either is read again.
        batch.erase(bad);
    }
    return ResultCode::BadFileSize;
}

// The text came from the connection and may be long, so at most 8192 bytes of it are logged.
std::int32_t BackupSession::InvalidReply(const char* what, const std::string& text)
{
    LogInfo("Invalid %s: %s", what, wxString::FromUTF8(text.data(), std::min(text.size(), kMaxReplyLineLength)));
    return Fail(ResultCode::UnknownServerError);
}

std::int32_t BackupSession::ReceiveHeadLine(std::string& block, std::string& line)
{
    // The limit is one byte above the longest line allowed, which tells the two failures apart: a
    // block that grew past 64 bytes is a bad reply, a shorter one means that the connection gave
    // out.
    if (!ReceiveLine(*connection, block, kMaxHeadLineLength + 1))
        return block.size() > kMaxHeadLineLength ? InvalidReply("backup response", block)
                                                 : DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
    if (TakeLine(block, kMaxHeadLineLength, line) != LineState::Taken)
        return InvalidReply("backup response", block);
    return ResultCode::Ok;
}

std::int32_t BackupSession::ReadRequestedList(std::string block)
{
    if (IsErrorReply(block.data(), block.size())) {
        // An error reply may come in pieces: it is taken whole.
        if (!ReceiveLine(*connection, block))
            return DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
        return RefusedBatch(block);
    }
    // The head lines ("backuptime <t>", which older servers leave out, and
    // the list's length) may be cut anywhere.
    std::string line;
    std::int32_t result = ReceiveHeadLine(block, line);
    if (result != ResultCode::Ok)
        return result;
    // Stays in force only when no "backuptime" line follows.
    backupTime = std::uint32_t(std::time(nullptr));
    if (line.compare(0, 11, "backuptime ") == 0) {
        // The prefix is 11 characters long, its blank included, so "backuptime 1700000000" leaves
        // "1700000000". A time of 0 is refused, the lower bound being 1.
        if (!ParseWholeNumber(std::string_view(line).substr(11), backupTime, std::uint32_t(1)))
            return InvalidReply("backup time", line);
        // Tested a second time because an error reply can also come after the time line, which has
        // been taken out of block by now.
        if (IsErrorReply(block.data(), block.size())) {
            if (!ReceiveLine(*connection, block))
                return DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
            return RefusedBatch(block);
        }
        result = ReceiveHeadLine(block, line);
        if (result != ResultCode::Ok)
            return result;
    }
    // By now line is the length in both forms: the first line without a time, the second one after
    // it.
    std::uint64_t length = 0;
    if (!ParseWholeNumber(line, length))
        return InvalidReply("requested file list length", line);
    // A line per file at most, its hash and fragment numbers: a longer
    // list answers no batch of this size and is not held.
    if (length > batch.size() * kMaxRequestedLineLength) {
        // Ten files allow 10 * 128 = 1280 bytes; an empty batch allows only a length of 0.
        LogError("The servers announced a requested file list of %s bytes for a batch of %d files.",
                 wxString::FromUTF8(line), int(batch.size()));
        return Fail(ResultCode::UnknownServerError);
    }
    LogInfo("Receiving requested file list, length = %d", int(length));
    // Splits what has already arrived. With a length of 100, a block of 130 bytes gives a full
    // list and 30 bytes for ackBuffer; a block of 60 gives a partial list, and the loop fetches
    // the other 40.
    std::string list = block.substr(0, std::size_t(length));
    // substr throws for a start beyond the end, hence the min when the block is shorter than the
    // list.
    ackBuffer = block.substr(std::min(block.size(), std::size_t(length)));
    while (list.size() < std::size_t(length)) {
        char more[8192];
        // Asks for no more than the list still lacks, so that later replies stay in the socket for
        // PollAcknowledgements.
        std::size_t received = std::min(sizeof more, std::size_t(length) - list.size());
        if (!connection->Receive(more, received) || received == 0)
            return DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
        list.append(more, received);
    }
    Event(PipeMessageCode::FileListExchangeDone);
    return TakeRequestedList(list);
}

// Fills requested from the list and then settles the files left out of it, which need no upload.
// Must run after byHash is built, since fragment lines are looked up there.
std::int32_t BackupSession::TakeRequestedList(std::string list)
{
    // The last line may come without its "\n".
    if (!list.empty() && list.back() != '\n')
        list += '\n';
    std::string line;
    while (!list.empty()) {
        if (TakeLine(list, kMaxRequestedLineLength, line) != LineState::Taken)
            return InvalidReply("requested file", list);
        // "<hash>" asks for every fragment, "<hash> <index> ..." for those.
        const std::size_t blank = line.find(' ');
        const wxString hash = wxString::FromUTF8(line.substr(0, blank));
        std::set<int> indices;
        if (blank == std::string::npos) {
            for (int index = 0; index < kAllFragments; ++index)
                indices.insert(index);
        } else {
            for (std::size_t at = blank; at != std::string::npos;) {
                // For "<hash> 3 7" the blanks are at 40 and 42: the first round reads the 3 at 41,
                // the second finds no further blank and reads the 7. The length then comes out
                // huge, and substr cuts it to the rest of the line.
                const std::size_t next = line.find(' ', at + 1);
                const std::string_view number = std::string_view(line).substr(at + 1, next - at - 1);
                int index = 0;
                // Fragments are numbered from 0 to 11, so 12 is refused here and never reaches
                // SendFragments.
                if (!ParseWholeNumber(number, index, 0, kAllFragments - 1))
                    return InvalidReply("requested fragment", line);
                // A set, so that a number given twice counts once in the sum of fragments left out
                // below.
                indices.insert(index);
                at = next;
            }
            // The record is needed here for its share size. Lines that ask for the whole file are
            // checked only in UploadRequested.
            auto record = byHash.find(hash);
            if (record == byHash.end()) {
                LogError("Servers requested a file with frags (%s) not contained in the backup set", hash);
                DumpHashTable();
                return Fail(ResultCode::UnknownServerError);
            }
            // If 3 of the 12 fragments are wanted, 9 shares are counted now and the upload
            // accounts for the rest.
            const std::int64_t notRequested = kAllFragments - std::int64_t(indices.size());
            // Counted like the rest, so that a failed attempt takes it back.
            CountAsSent(notRequested * ShareSizeOf(record->second->GetPatch().patchsize));
        }
        requested[hash] = indices;
    }
    for (std::unique_ptr<PreparedFile>& record : batch) {
        // The test goes by hash, so the twins of a requested file are passed over too; they get
        // their time with its acknowledgement.
        if (requested.count(record->GetHash()))
            continue;
        // No upload and no acknowledgement will follow for this file, so it is stamped at once.
        record->SetBackupTime(backupTime);
        HistoryFileDetail* detail = DetailOf(*record);
        if (detail)
            detail->flags |= kDetailNotRequested;
        // Twins were counted in Run already and would otherwise count twice.
        if (detail && !(detail->flags & kDetailSameContent))
            CountAsSent(WholeFileShares(*record));
    }
    return ResultCode::Ok;
}

std::int32_t BackupSession::UploadRequested()
{
    // Set only now that requested is complete, and before the first poll, which may already bring
    // an acknowledgement.
    pendingAck = requested.begin();
    for (const auto& [hash, indices] : requested) {
        auto found = byHash.find(hash);
        if (found == byHash.end()) {
            LogError("Servers requested a file (%s) not contained in the backup set", hash);
            DumpHashTable();
            return Fail(ResultCode::UnknownServerError);
        }
        PreparedFile& record = *found->second;
        HistoryFileDetail* detail = DetailOf(record);
        const std::int64_t start = GetCurrentTimeMs();
        if (events.HasTarget())
            events.Push(
                std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, record.GetFileName().AfterLast(L'\\')));
        const std::int32_t sent =
            SendFragments(events, outcome.bytesAccounted, *connection, newerServer, record, indices, meter, limitLook);
        if (detail)
            detail->sendTime = GetCurrentTimeMs() - start;
        if (sent != ResultCode::Ok) {
            // A stop asked for by the user breaks off the sending as well, but is not held against
            // the file.
            if (detail && !IsStopRequested())
                detail->flags |= kDetailUploadFailed;
            // A send often fails because the servers have refused the file and closed their side.
            // Their error, if one can be read, says more than the failed send;
            // UnrecognizedResponse means there was none, and the send's own result stands.
            const std::int32_t reason = ReadPendingServerError(*connection);
            return Fail(FailureOrSilence(*connection, reason == ResultCode::UnrecognizedResponse ? sent : reason));
        }
        // Says only that the bytes went out; a refusal that arrives later takes the flag back in
        // MarkForFullBackup.
        if (detail)
            detail->flags = (detail->flags | kDetailUploaded) & ~kDetailUploadFailed;
        ++outcome.filesSent;
        // Takes in what has arrived without waiting for more, then goes on to the next file.
        bool gotData = true;
        while (gotData) {
            const std::int32_t taken = PollAcknowledgements(gotData);
            if (taken != ResultCode::Ok)
                return taken;
        }
        Event(PipeMessageCode::SendingFileDone);
    }
    // Bytes may still be held back on this side. They must leave before the wait below, or the
    // servers would have nothing to acknowledge.
    if (!connection->Flush()) {
        LogError("Failed to send data, error %d", int(connection->GetError()));
        const std::int32_t reason = ReadPendingServerError(*connection);
        return Fail(FailureOrSilence(
            *connection, reason == ResultCode::UnrecognizedResponse ? ResultCode::FragmentSendFailed : reason));
    }
    StoreMeasuredBandwidth(meter);
    Event(PipeMessageCode::AckWait);
    events.Forward();
    // An unchanged limit gives 3000000 ms / 100 ms = 30000 polls. The max keeps at least one poll
    // when the limit is shorter than 100 ms.
    const int pollLimit =
        std::max(1, int(ServerWaitLimit(kAckPollLimit * kAckPollMilliseconds) / kAckPollMilliseconds));
    int emptyPolls = 0;
    while (pendingAck != requested.end()) {
        bool gotData = false;
        const std::int32_t taken = PollAcknowledgements(gotData);
        if (taken != ResultCode::Ok)
            return taken;
        // Any bytes, even half a line, show that the servers are alive and start the count again.
        if (gotData) {
            emptyPolls = 0;
        } else if (++emptyPolls >= pollLimit) {
            LogError("Timeout waiting for ACKs after %d attempts.", emptyPolls);
            return Fail(IsStopRequested() ? CancelCode::User : ResultCode::ServerSilent);
        } else {
            // 600 polls of 100 ms make a minute, so at poll 1200 the message says 2 min. The
            // distance is the number of files still unacknowledged.
            if (emptyPolls % kAckPollsPerMinute == 0)
                LogMessage("Waiting for the servers to acknowledge %d uploaded files (%d min so far).",
                           int(std::distance(pendingAck, requested.end())), emptyPolls / kAckPollsPerMinute);
            connection->WaitToRead(kAckPollMilliseconds);
        }
        // Looked at after each poll, so that a stop need not wait for the servers' answer.
        if (IsStopRequested())
            return Fail(CancelCode::User);
    }
    return ResultCode::Ok;
}

// Never waits: it reads what is there and hands it on. gotData is set only when the receive did
// not fail, so callers look at the result first.
std::int32_t BackupSession::PollAcknowledgements(bool& gotData)
{
    char buffer[8192];
    std::size_t size = sizeof buffer;
    const int state = connection->TryReceive(buffer, size);
    if (state == TryReceiveFailed)
        return Fail(IsStopRequested() ? CancelCode::User : ResultCode::AckReceiveFailed);
    gotData = state == TryReceiveData;
    if (gotData)
        ackBuffer.append(buffer, size);
    // Called even when nothing new came, because ReadRequestedList may have left whole lines in
    // ackBuffer.
    return TakeAcknowledgements();
}

// Each line answers the file at pendingAck: an "ack" or a refusal of that file moves it on by one,
// anything else ends the session. A line not yet complete stays in ackBuffer for the next poll.
std::int32_t BackupSession::TakeAcknowledgements()
{
    std::string line;
    for (;;) {
        const LineState state = TakeLine(ackBuffer, kMaxReplyLineLength, line);
        if (state == LineState::Incomplete)
            break;
        if (state == LineState::TooLong)
            return InvalidReply("ack response", ackBuffer);
        line += '\n';
        const wxString text = wxString::FromUTF8(line.data(), line.size());
        // More answers than requested files. This has to come before pendingAck is read, as the
        // end cannot be dereferenced.
        if (pendingAck == requested.end()) {
            LogInfo("Invalid ack response: %s", text);
            return Fail(ResultCode::UnknownServerError);
        }
        PreparedFile& record = *byHash[pendingAck->first];
        if (line.size() == 4 && text.Lower() == L"ack\n") {
            record.SetBackupTime(backupTime);
            // One upload stood for all files of this content, so one acknowledgement stamps them
            // all: with two twins, three records.
            auto [first, last] = duplicates.equal_range(pendingAck->first);
            for (auto twin = first; twin != last; ++twin)
                twin->second->SetBackupTime(backupTime);
            ++pendingAck;
        } else if (IsErrorReply(line.data(), line.size())) {
            const std::int32_t code = ParseErrorReply(text);
            // 14 refuses just this file and lets the session go on. Any other error ends it, and
            // the file's name is left in outcome for the caller.
            if (code != 14) {
                outcome.failedFile = record.GetFileName();
                return Fail(code);
            }
            LogError("%s: Bad patch detected.  Backing up full file next time.\n", record.GetFileName());
            MarkForFullBackup(record);
            // The record stays in the batch, unlike in RefusedBatch, because the session goes on
            // and still looks it up. Neither it nor its twins get a backup time here.
            record.MarkRefused();
            ++pendingAck;
        } else {
            LogInfo("Invalid ack response: %s", text);
            return Fail(ResultCode::UnknownServerError);
        }
    }
    return ResultCode::Ok;
}

// Tells the servers that everything is sent and reads their closing line. An empty batch skips
// both and only closes the connection.
std::int32_t BackupSession::Finish()
{
    if (!batch.empty()) {
        static const char done[] = "DONE\n";
        // The size leaves out the terminating zero: 5 bytes are sent.
        std::int32_t result = SendOnDataConnection(server, &connection, done, sizeof done - 1);
        if (result != ResultCode::Ok)
            return result;
        events.Forward();
        // Runs between DONE and the reading of the answer, so the caller's work overlaps with the
        // servers' and adds only what it takes beyond that.
        if (whileServerCommits)
            whileServerCommits();
        // What followed the last acknowledgement may be the start of this reply; dropping it would
        // cut the line.
        std::string reply = ackBuffer;
        if (reply.empty() || reply.find('\n') == std::string::npos) {
            if (!ReceiveLine(*connection, reply))
                return DropAfterFailedReceive(server, &connection, ResultCode::NoReply);
        }
        // Only an error reply fails the backup here; any other line is taken as consent.
        if (reply.size() > 4 && IsErrorReply(reply.data(), reply.size()))
            return Fail(ParseErrorReply(wxString::FromUTF8(reply.data(), reply.size())));
    }
    Event(PipeMessageCode::AckWaitDone);
    server.CloseConnection(false, &connection);
    return ResultCode::Ok;
}

} // namespace

// After BadFileSize the batch may come back one record shorter. Otherwise the records stay in it,
// and their backup times and refusal marks tell which files were accepted.
std::int32_t SendBackup(const wxString& machineId, PreparedBatch& batch, ServerConnection& server,
                        const wxString& userName, const ByteBuffer& password, BackupSessionOutcome& outcome,
                        StatusQueue* statusQueue, HistoryEntry* history, const wxString& userRecord,
                        const std::function<void()>& whileServerCommits)
{
    return BackupSession(machineId, batch, server, userName, password, outcome, statusQueue, history, userRecord,
                         whileServerCommits)
        .Run();
}
