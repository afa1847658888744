// The result codes of the whole system in one place: what server requests,
// the backup engine's steps, cancellations, filter log passes and log-ins
// made by a desktop program end in; which of them mean the servers or the
// service could not be reached, which mean the servers are busy; and the
// branding text ids that describe each. Agents store the codes as their
// result, the history records them and the pipe carries them to the
// desktop programs, so the numbers are fixed. Every folder takes them from
// here rather than writing numbers of its own.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <cstdint>

// Values are int32; those written in hexadecimal are negative (bit 31 set).
namespace ResultCode {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t UserCreationFailed = 2;
constexpr std::int32_t UserNotFound = 3;
constexpr std::int32_t InvalidPassword = 4;        // also a 401 or 407 no credentials answered
constexpr std::int32_t BadFileSize = 5;
constexpr std::int32_t MissingField = 6;
constexpr std::int32_t QuotaExceeded = 10;
constexpr std::int32_t MachineNotFound = 13;
constexpr std::int32_t ClientUpgradeRequired = 15;
constexpr std::int32_t EncryptionAlreadySet = -6;
constexpr std::int32_t CertificateNotVerified = -12;
constexpr std::int32_t FragmentStatFailed = -13;
constexpr std::int32_t InvalidEmailAddress = -14;
constexpr std::int32_t UnsupportedMethod = -17;
constexpr std::int32_t DuplicateMachineId = -18;
constexpr std::int32_t InvalidConfiguration = -21;
constexpr std::int32_t RandomDataFailed = -23;
constexpr std::int32_t PrivilegesMissing = -25; // backup or restore privileges missing
constexpr std::int32_t VssRestoreFailed = -35;  // the restore session could not be set up
constexpr std::int32_t UnrecognizedResponse = -252;
constexpr std::int32_t UnknownServerError = -253;
constexpr std::int32_t NoConnection = -254;
constexpr std::int32_t ConnectFailed = std::int32_t(0x80000001u);
constexpr std::int32_t SendFailed = std::int32_t(0x80000002u);
constexpr std::int32_t NoReply = std::int32_t(0x80000003u);
constexpr std::int32_t FragmentSendFailed = std::int32_t(0x80000004u);
constexpr std::int32_t AckReceiveFailed = std::int32_t(0x80000005u);
constexpr std::int32_t ServiceUnavailable = std::int32_t(0x80000006u);
constexpr std::int32_t MachineCreationFailed = std::int32_t(0x8000000Fu);
constexpr std::int32_t ServerDbError = std::int32_t(0x80000011u);
constexpr std::int32_t MachineTransferFailed = std::int32_t(0x80000012u);
constexpr std::int32_t InvalidTreePosition = std::int32_t(0x80000013u);
constexpr std::int32_t UnrecognizedDomain = std::int32_t(0x80000014u);
constexpr std::int32_t ProxyConnectFailed = std::int32_t(0x80000016u);
constexpr std::int32_t PasswordNotComplex = std::int32_t(0x80000019u);
constexpr std::int32_t PasswordChangeRequired = std::int32_t(0x8000001Au);
constexpr std::int32_t WriteFailed = std::int32_t(0xFFF00001u);
constexpr std::int32_t RestoreFolderFailed = std::int32_t(0xFFF00002u);
constexpr std::int32_t RestoreWriteFailed = std::int32_t(0xFFF00003u);
// The restore could not act as the user who asked for it.
constexpr std::int32_t RestoreIdentityFailed = std::int32_t(0xFFF00004u);
// A restored file did not decipher (wrong key or damaged data): not written.
constexpr std::int32_t RestoreDecryptFailed = std::int32_t(0xFFF00005u);
// A restored file was not the version asked for (another size, another
// content hash): not written.
constexpr std::int32_t RestoreVerifyFailed = std::int32_t(0xFFF00006u);
// Files of the request were still not restored after every retry pass.
constexpr std::int32_t RestoreFilesSkipped = std::int32_t(0xFFF00007u);
// The servers took the connection but let a wait for them run out its
// bound (a handshake, a reply, the acknowledgements of an upload): not
// retried, so that a silent server cannot hold a backup run for hours.
constexpr std::int32_t ServerSilent = std::int32_t(0xFFF00008u);
// The client's own certificates or key in the Config folder could not be
// used (missing, damaged, or a key others may read): nothing was sent.
constexpr std::int32_t ClientCredentialsUnusable = std::int32_t(0xFFF00009u);
// No key for the data: the encryption type is not chosen or unknown, or
// the user key is missing.
constexpr std::int32_t NoEncryptionKey = -8;
// The backup run's own ends (beside those of its stages).
constexpr std::int32_t ConfigurationLoadFailed = -21;
constexpr std::int32_t NoBackupPrivilege = -25;
constexpr std::int32_t FilterDriverMissing = -32;
constexpr std::int32_t ServerOsNotSupported = -33;
constexpr std::int32_t FilterDriverTooOld = -36;
// The user key is not the one the machine's data was enciphered with.
constexpr std::int32_t EncryptionKeyMismatch = std::int32_t(0x80000018u);
// The servers ask to be asked again later.
constexpr std::int32_t ServersBusy = 11;
constexpr std::int32_t ServersBusyRetry = 17;
// The backup engine's own steps.
// Reconciling the file states with the manifest failed.
constexpr std::int32_t FileStateSyncFailed = -3;
// The snapshot taken for a locked file failed; locked files were skipped.
constexpr std::int32_t OnDemandSnapshotFailed = -11;
// Files were skipped because they were locked.
constexpr std::int32_t LockedFilesSkipped = -15;
// Files could not be opened.
constexpr std::int32_t FilesNotOpened = -16;
// No local manifest could be opened.
constexpr std::int32_t ManifestNotLoaded = -22;
// Locked files skipped where no snapshot can be had: on Windows 2000, or
// without an NTFS volume.
constexpr std::int32_t LockedFilesSkippedOnWindows2000 = -26;
constexpr std::int32_t LockedFilesSkippedNoNtfs = -27;
// Encrypted files were met while their raw backup is switched off.
constexpr std::int32_t EfsFilesSkipped = -31;
// A writer of a selected VSS backup set failed in an otherwise good run.
constexpr std::int32_t VssWriterFailed = -34;
// Files could not be prepared (read, encoded or their share files
// written, as on a full disk): they were not sent.
constexpr std::int32_t FilesNotPrepared = -37;
// Results of a log-in that a desktop program makes up itself: the service
// did not answer it, no automatic log-in was made, the service could not
// be reached (also the status window's result while it has no connection).
constexpr std::int32_t LoginNotAnswered = std::int32_t(0xFF000001u);
constexpr std::int32_t LoginNotAutomatic = std::int32_t(0xFF000002u);
constexpr std::int32_t LoginServiceUnreachable = std::int32_t(0xFF000003u);
} // namespace ResultCode

namespace CancelCode {
// The calling worker thread was asked to stop.
constexpr std::int32_t User = -9;
// The computer enters standby.
constexpr std::int32_t Standby = -29;
// The service stops.
constexpr std::int32_t Shutdown = -30;
} // namespace CancelCode

// The results of one pass over the filter log (0 is success). The backup
// run ends with a result that is neither 0 nor one of the 0xF0xxxxxx codes,
// and waits for the recovery that a blind pass starts.
namespace FilterPassResult {
constexpr std::int32_t Processed = 0;
// The filter device could not be opened.
constexpr std::int32_t DeviceMissing = -32;
// The driver refused both new log names.
constexpr std::int32_t LogNamesRefused = std::int32_t(0xF0000002u);
// The driver reported an error (status, or an error word of a previous shutdown).
constexpr std::int32_t DriverError = std::int32_t(0xF0000003u);
// A log file could not be opened for parsing.
constexpr std::int32_t LogNotOpened = std::int32_t(0xF0000004u);
// The driver was blind (STARTUP without SHUTDOWN before it).
constexpr std::int32_t DriverBlind = std::int32_t(0xF0000005u);
// The change journal could not be updated.
constexpr std::int32_t JournalNotUpdated = std::int32_t(0xF0000006u);
// Left-over logs too large; deleted unread.
constexpr std::int32_t LeftoverLogsTooLarge = std::int32_t(0xF0000007u);
// The change-journal database failed.
constexpr std::int32_t JournalFailed = std::int32_t(0xF0000008u);
constexpr std::int32_t OutOfMemory = -254;

// The 0xF0xxxxxx codes: the pass itself ran.
bool IsFilterPassCode(std::int32_t result);
} // namespace FilterPassResult

// The servers could not be reached (directly or through the proxy) or
// answered wrongly: what the backup run carries on after without them.
bool IsServerUnreachable(std::int32_t result);

// What a desktop program takes for "the service or the servers cannot be
// reached or answer wrongly" after a log-in: the service's failures to
// answer (-1, -2 and the log-in codes made up locally), and the servers'
// except the proxy's, which the desktop programs report as such.
bool IsUnreachable(std::int32_t result);

// The servers ask to be asked again later.
bool IsBusy(std::int32_t result);

// The branding text id of the code's description, 0 when it has none; its
// short text's id is one more.
unsigned GetResultDescriptionId(std::int32_t code);
