/*
 * Routes each message from a local pipe client to the service function or thread that carries it
 * out. Dispatch first sees to the client's data protection folder, then turns away administrator
 * requests from other users, and only then switches on the kind. Plain messages go on to
 * DispatchCommand, which switches on the code. Logins and token requests run on detached threads
 * that answer through one shared reply sink, which the destructor closes.
 */
#include "service/pipe/pipe_dispatcher.h"

#include "net/login/login.h"
#include "net/login/pipe_reply_sink.h"
#include "net/reply_codes.h"
#include "platform/security/data_protection.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "runtime/shares/network_share_credentials.h"
#include "service/agents/agent_control.h"
#include "service/pipe/pipe_access.h"
#include "service/pipe/user_key_export.h"
#include "service/threads/restore_announcements.h"
#include "service/threads/restores_thread.h"
#include "vss/file_list/vss_file_list.h"

namespace {

// A detached thread that cannot be run does not free itself.
void RunDetached(StoppableThread* thread, const char* name)
{
    // Once Run succeeds the thread may finish and free itself at any moment, so the pointer must
    // not be used after that.
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the %s thread.", name);
        delete thread;
    }
}

void Refuse(PipeServerConnection& connection, const PipeMessageBase& message, const PipeClientCredentials& client)
{
    // Only a plain message is a PipeMessage with a code; for other kinds the log shows -1, and the
    // cast must not be made.
    const int code =
        message.kind == PipeMessageKind::Plain ? static_cast<int>(static_cast<const PipeMessage&>(message).code) : -1;
    LogWarning("Refused pipe request (kind %d, code %d) from user %u: only an administrator may make it.",
               static_cast<int>(message.kind), code, static_cast<unsigned>(client.userId));
    // Of the refused requests, this is the one that gets an answer. The others leave only the log
    // line.
    if (message.kind == PipeMessageKind::Plain &&
        static_cast<const PipeMessage&>(message).code == PipeMessageCode::RequestLoginToken)
        connection.Send(LoginTokenResultPipeMessage(LoginAccessDenied, wxString()));
}

} // namespace

PipeDispatcher::PipeDispatcher(PipeThread& thread, RestoresThreadHolder& restores)
    : thread(thread), restores(restores), replies(std::make_shared<PipeReplySink>(thread.GetAddressedQueue()))
{
}

PipeDispatcher::~PipeDispatcher()
{
    // Dropping the pointer would not be enough: running login threads hold the sink as well, and
    // could still push to a queue that goes away with the pipe thread.
    replies->Close();
}

void PipeDispatcher::Dispatch(PipeServerConnection& connection, const PipeMessageBase& message,
                              const PipeClientCredentials& client)
{
    // Only the service may make an account's folder of protected keys,
    // so that no other account can make it first.
    if (protectFoldersMade.insert(client.userId).second && !PrepareAccountProtectFolder(client.userId))
        LogError("Unable to prepare the data protection folder of user %u: %d", unsigned(client.userId),
                 int(GetLastError()));
    // Checked before any action is chosen, so the handlers below do not check again. An action
    // that needs an administrator must be listed in IsAdministratorOnly, or any local user can
    // reach it.
    if (!connection.IsClientAdministrator() && IsAdministratorOnly(message)) {
        Refuse(connection, message, client);
        return;
    }
    switch (message.kind) {
    case PipeMessageKind::Plain:
        DispatchCommand(connection, static_cast<const PipeMessage&>(message), client);
        break;
    case PipeMessageKind::Login:
        StartLogin(connection, static_cast<const LoginPipeMessage&>(message), client);
        break;
    case PipeMessageKind::Encryption:
        SetEncryption(static_cast<const EncryptionPipeMessage&>(message));
        break;
    case PipeMessageKind::SetProxyAuthInfo:
        SetProxyPassword(static_cast<const SetProxyAuthInfoPipeMessage&>(message).password);
        break;
    case PipeMessageKind::SetNetworkSharePassword: {
        const auto& share = static_cast<const SetNetworkSharePasswordPipeMessage&>(message);
        NetworkShareCredentials().SetPassword(share.password, share.share);
        break;
    }
    default:
        break;
    }
}

// Expects a command that Dispatch has already admitted. The client is used here for log lines, and
// is passed on where an action is done on behalf of that user.
void PipeDispatcher::DispatchCommand(PipeServerConnection& connection, const PipeMessage& command,
                                     const PipeClientCredentials& client)
{
    switch (command.code) {
    case PipeMessageCode::BackupStart:
        StartBackup(1, command.value);
        break;
    case PipeMessageCode::BackupStop:
        // Anyone may stop a run; who did is kept.
        LogMessage("User %u asked to stop the backup.", unsigned(client.userId));
        StopBackup(CancelCode::User, StopWait::Ask);
        break;
    case PipeMessageCode::RestoreStart:
        // Older clients name no request: the requests already announced run.
        // The restores thread seals the offer; the pipe thread never reads
        // the request.
        if (command.value64 > 0)
            OfferRestoreAnnouncement(command.value64, client.userId);
        // Runs with or without a named request. The offer above comes first, so that a thread
        // started here can already find it.
        restores.StartIfNone();
        break;
    case PipeMessageCode::RestoreStop:
        LogMessage("User %u asked to stop the restore.", unsigned(client.userId));
        StopRestore(CancelCode::User, StopWait::Ask);
        break;
    case PipeMessageCode::RequestLoginToken:
        // The reply address carries the connection's id and not a reference, so the thread does
        // not depend on the connection outliving it.
        RunDetached(new RequestLoginTokenThread(PipeReplyAddress{replies, connection.GetId(), client}),
                    "login token");
        break;
    case PipeMessageCode::SetQuibFactor:
        // A forced factor wins: the request is then dropped without a log line or an answer.
        if (!IsQuibFactorForced())
            SetQuibFactor(static_cast<std::int32_t>(command.value64));
        break;
    case PipeMessageCode::BandwidthTestStart:
        StartBandwidthTest();
        break;
    case PipeMessageCode::BandwidthTestStop:
        LogMessage("User %u asked to stop the bandwidth test.", unsigned(client.userId));
        StopBandwidthTest(StopWait::Ask);
        break;
    case PipeMessageCode::SetBandwidth:
        SetBandwidth(command.value64);
        break;
    case PipeMessageCode::ExtractUserKey:
        ExportUserKey(command.text, client);
        break;
    case PipeMessageCode::VssScan: {
        wxSemaphore& backupLock = GetBackupRunningLock();
        // TryWait does not block, so the pipe thread is not held up by a running backup. If a
        // backup holds the lock, no scan starts and the scanning state is set to 0.
        if (backupLock.TryWait() == wxSEMA_NO_ERROR) {
            StartInitVssFilesThread(command.value2 == 1);
            // The lock is held just while the scan thread is being started, not for the length of
            // the scan. Each successful TryWait needs this Post, or later attempts to take the
            // lock would fail.
            backupLock.Post();
        } else {
            SetVssScanning(0);
        }
        break;
    }
    case PipeMessageCode::VssRestoreStart:
        StartVssRestore(command.value64, client);
        break;
    case PipeMessageCode::VssRestoreStop:
        StopVssRestore(StopWait::Ask);
        break;
    case PipeMessageCode::GrabIeProxySettings:
        // The user's proxy settings would be read through WinHTTP, which
        // this system does not have: the read fails as without the
        // function, and "grabuserieproxysettings" stays set for a later
        // request.
        break;
    default:
        break;
    }
}

void PipeDispatcher::StartLogin(PipeServerConnection& connection, const LoginPipeMessage& login,
                                const PipeClientCredentials& client)
{
    RunDetached(new LoginThread(login, PipeReplyAddress{replies, connection.GetId(), client}),
                "login");
}

// Sets the encryption type and the user key, each at most once. A stored type of 2 stands for no
// choice made yet, which is why a request may name only 0 or 1.
void PipeDispatcher::SetEncryption(const EncryptionPipeMessage& request)
{
    if (request.encryptionType != 0 && request.encryptionType != 1) {
        LogError("Received invalid request to set encryption to %d", request.encryptionType);
        return;
    }
    // A type once chosen is never changed here.
    if (GetEncryptionType() == 2) {
        LogInfo("Setting encryption type to %d", request.encryptionType);
        SetEncryptionType(request.encryptionType);
    }
    // The type is read again, so one request can set both: with 2 stored, a request for type 1
    // with a key stores the type above and the key here. With 0 stored, the key is ignored. If
    // type 1 was chosen earlier without a key, a later request can still supply it, but a key that
    // exists is not replaced.
    if (GetEncryptionType() == 1 && !GetUserKey(nullptr, nullptr) && request.userKey.GetDataLen() != 0) {
        LogInfo("Setting user encryption key.");
        SetUserKey(request.userKey);
    }
}
