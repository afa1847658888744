// The two numbers that identify a pipe message: the kind, held in memory by
// every message so that a receiver can switch on it before casting, and the
// code of a plain message, which is also its wire type id. Commands go from
// a client to the service; events go from the service to every client and
// are folded into the status model.
#pragma once

#include <cstdint>

enum class PipeMessageKind : std::int32_t {
    Plain = 0,                    // PipeMessage, wire type = its code (0..89)
    Update = 2,                   // UpdatePipeMessage, wire type 21
    Login = 3,                    // LoginPipeMessage, wire type 22
    LoginResult = 4,              // LoginResultPipeMessage, wire type 23
    Encryption = 9,               // EncryptionPipeMessage, wire type 63
    LoginTokenResult = 10,        // LoginTokenResultPipeMessage, wire type 65
    State = 11,                   // StatePipeMessage, wire type 76
    SetProxyAuthInfo = 14,        // SetProxyAuthInfoPipeMessage, wire type 78
    SetNetworkSharePassword = 15, // SetNetworkSharePasswordPipeMessage, wire type 81
};

// Wire type ids of the classes other than PipeMessage.
namespace PipeWireType {
inline constexpr std::uint32_t Update = 21;
inline constexpr std::uint32_t Login = 22;
inline constexpr std::uint32_t LoginResult = 23;
inline constexpr std::uint32_t Encryption = 63;
inline constexpr std::uint32_t LoginTokenResult = 65;
inline constexpr std::uint32_t State = 76;
inline constexpr std::uint32_t SetProxyAuthInfo = 78;
inline constexpr std::uint32_t SetNetworkSharePassword = 81;
// The highest wire type id that any message has.
inline constexpr std::uint32_t Highest = 89;
} // namespace PipeWireType

// A plain message may carry any code from 0 to 89; the named ones are those
// the system sends. Fields: value, value64, value2, text of PipeMessage.
enum class PipeMessageCode : std::int32_t {
    BackupStart = 0,           // command: value = 0, -1 without status, 1 with status; event: a run started
    BackupStop = 1,            // command: stop the backup; event: the run ended, value = result code
    BackupScanning = 3,        // event: scanning the backup sets and the file system
    BackupSelecting = 4,       // event: applying the backup sets to the scan results
    BackupSyncing = 5,         // event: encryption-type and manifest synchronisation
    ManifestDownload = 6,      // event: value64 = length of the manifest being received
    BackupCheckingStates = 8,  // event: reconciling the file states
    BackupListingFiles = 9,    // event: listing the files to send
    BackupTotals = 10,         // event: value64 = total bytes of the transfer
    PreparingFile = 11,        // event: text = file being prepared
    PreparingFileDone = 12,    // event: no file being prepared
    SendingFile = 13,          // event: text = file being sent
    SendingFileDone = 14,      // event: no file being sent
    PrepareProgress = 16,      // event: value64 = bytes prepared, value2 = milliseconds, since the last report
    SendProgress = 17,         // event: value64 = bytes sent (negative takes back a failed attempt),
                               //        value2 = milliseconds since the last report, 0 for no rate sample
    PreparedSize = 18,         // event: value64 = bytes added to the prepared size
    SendTotalAdd = 19,         // event: value64 = bytes added to the send total
    FileListExchange = 24,     // event: the file list is sent; waiting for the files the servers request
    FileListExchangeDone = 25, // event: the requested list has been received
    ServerDeleteStart = 32,    // event: the sender's deletion step begins
    ServerDeleteEnd = 33,      // event: that step ended
    SendSessionStart = 34,     // event: a send session to the servers begins
    SendSessionEnd = 35,       // event: the send session ended
    PrepareDone = 36,          // event: the prepare phase is over
    AckWait = 39,              // event: every requested file is uploaded; waiting for the last acknowledgements
    AckWaitDone = 40,          // event: the backup session ended successfully
    RestoreStart = 51,         // command: run the queued restores, value64 = the request announced; event: value2 = 1 for an internal restore
    RestoreStop = 52,          // command: stop the restore; event: the restore ended, value = result code
    RestoreTotal = 53,         // event: value64 = bytes to restore
    RestoringFile = 54,        // event: text = file being restored
    RestoringFileDone = 55,    // event: no file being restored
    RestoreProgress = 56,      // event: value64 = bytes restored, value2 = milliseconds, since the last report
    RestoreTotalAdd = 57,      // event: value64 = bytes added to the restore total
    ThrottleOn = 58,           // event: file preparation slowed because the user is active
    FragmentSendStart = 59,    // event: the fragment upload is paced because the user became active
    ThrottleOff = 60,          // event: file preparation at full speed again
    FragmentSendEnd = 61,      // event: the user became inactive, or a file's fragments are all sent
    RequestLoginToken = 64,    // command: answered with a LoginTokenResultPipeMessage on the same connection
    EncryptionKeyWarning = 68, // event: the user's encryption key is missing or does not match
    EncryptionKeyOk = 69,      // event: the warning is cleared
    PatchSize = 70,            // event: value64 = bytes added to the prepare total
    SetQuibFactor = 71,        // command: low 32 bits of value64 = new option "quibfactor"
    BandwidthTestStart = 72,   // command: start the test; event: value64 = test size
    BandwidthTestStop = 73,    // command: stop the test; event: value = its result
    BandwidthTestProgress = 74, // event: value64 = test bytes sent since the last report
    SetBandwidth = 75,         // command: value64 = measured bandwidth to store
    NetworkState = 79,         // event: value64 = 1 when connected, value2 = 1 when the internet is reachable
    ExtractUserKey = 80,       // command: text = file to receive the user's key (administrators only)
    SnapshotStart = 82,        // event: a shadow-copy snapshot is being made
    SnapshotEnd = 83,          // event: the snapshot step ended
    VssScan = 84,              // command: rebuild the VSS file list; value2 = 1 passes the rebuild's flag
    VssRestoreStart = 85,      // command: value64 = VSS restore request to run; event: it started
    VssRestoreStop = 86,       // command: stop it; event: value = 0 or the result code
    VssRestoreProgress = 87,   // event: value64 = percent done
    GrabIeProxySettings = 89,  // command: copy the logged-on user's proxy settings into the options
};
