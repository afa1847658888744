// The result codes in which every server request ends, and the parser of
// the HTTP API's "OK" and "ERROR: <code text>" replies. Agents store the
// codes as their result, the history records them and the login result
// carries them to the desktop programs, so the numbers are fixed.
//
// Thread-safety: safe from any thread.
#pragma once

#include <cstdint>

#include <wx/string.h>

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
} // namespace ResultCode

namespace CancelCode {
// The calling worker thread was asked to stop.
constexpr std::int32_t User = -9;
// The computer enters standby.
constexpr std::int32_t Standby = -29;
// The service stops.
constexpr std::int32_t Shutdown = -30;
} // namespace CancelCode

// "OK" in any case gives ResultCode::Ok; "ERROR: " (with case) and a code
// text of the table (compared in upper case) gives that code; otherwise
// UnrecognizedResponse or UnknownServerError, logged.
std::int32_t ParseServerReply(const wxString& reply);
