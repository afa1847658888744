/*
 * Checks an account with the servers and, for an administrator, writes the outcome into the
 * machine's settings. The constructor settles which name and password to use. Work sends the
 * machine request, reconciles the encryption type, then runs QuerySpaceUsed for a mere check or
 * CompleteLogin for a real login, which can go on to FetchConfiguration and FetchFirstManifest.
 * Those last three change settings without asking who the client is, so they must be reached only
 * when checkOnly is false. Each return in Work follows exactly one Reply.
 */
#include "net/login/login_thread.h"

#include "net/api/download_key_file.h"
#include "net/login/login_access.h"
#include "net/login/login_check_limit.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_log_updater_exception.h"
#include "stores/config/server_configuration_merge.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/manifest_files.h"

namespace {

// Reported, never stored: the account uses its own key, but this machine
// has none.

// Without the key nothing backed up so far can be read back, so every file
// counts as not backed up.
void ForgetBackedUpFiles()
{
    // Logged by the store; the next log-in without the key tries again.
    (void)FileStateDb().ResetAllStates();
    // Caught here so that a failing journal does not keep the login from going on to its reply.
    try {
        FilterLogUpdater updater;
        updater.ClearAll();
    } catch (const FilterLogUpdaterException& error) {
        LogError("%s", error.GetMessage());
    }
}

} // namespace

LoginThread::LoginThread(const LoginPipeMessage& message, const PipeReplyAddress& reply)
    : reply(reply), userName(message.userName), password(message.password),
      fetchConfiguration(message.fetchConfiguration)
{
    // An ordinary user's check stands on the password it gives alone.
    if (password.GetDataLen() == 0 && IsPipeClientAdministrator(reply.client)) {
        const wxString storedName = GetUsername();
        if (userName.empty())
            userName = storedName;
        // The stored password is used only for the account it belongs to. The comparison minds
        // case: with "Office" stored, "office" leaves the password empty.
        if (!userName.empty() && userName == storedName)
            password = GetPassword();
    }
}

wxThread::ExitCode LoginThread::Work()
{
    // An ordinary user's login is a check of the account: answered as any
    // login, with nothing stored, deleted or changed.
    const bool checkOnly = !IsPipeClientAdministrator(reply.client);
    const unsigned peer = unsigned(reply.client.userId);
    // Comes before TakeLoginCheck, so a request without a password does not use up one of the
    // user's checks.
    if (checkOnly && password.GetDataLen() == 0) {
        LogWarning("Refused a login check of user %u: no password was given.", peer);
        Reply(ResultCode::InvalidPassword, 0, 0, GetEncryptionType());
        return nullptr;
    }
    if (checkOnly && !TakeLoginCheck(reply.client.userId)) {
        LogWarning("Refused a login check of user %u: too many checks in a minute.", peer);
        Reply(LoginAccessDenied, 0, 0, GetEncryptionType());
        return nullptr;
    }
    ServerConnection server;
    const std::int32_t localType = GetEncryptionType();
    // Starts as the local type, so a request that leaves it unfilled counts as no mismatch below.
    std::int32_t serverType = localType;
    std::int64_t quota = 0;
    std::int64_t used = 0;
    std::int32_t result =
        server.MachineGetInfo(GetCachedComputerName(), QualifyUsername(userName), password, GetMachineId(),
                              GetAccountDomainSidHash(), GetAdapterAddressHash(), &quota, &serverType, wxString());
    // A refused password replaces the stored one, while an unknown user changes only the stored
    // name.
    if (result == ResultCode::InvalidPassword && !checkOnly) {
        SetPassword(wxString());
        SetUsername(userName);
    } else if (result == ResultCode::UserNotFound && !checkOnly) {
        SetUsername(userName);
    }

    std::int32_t type = localType;
    // A server type of 2 is not taken over: the local type stays in force and is the one reported.
    if (serverType != localType && serverType != 2) {
        if (!checkOnly) {
            LogMessage("Server encryption %d does not match local encryption %d; setting to match.", serverType,
                       localType);
            SetEncryptionType(serverType);
        }
        type = serverType;
    }
    // Kept apart from type because only the reply may carry UserKeyMissing; CompleteLogin needs
    // the real type to decide about the user key.
    std::int32_t reportedType = type;
    if (type == 1 && !GetUserKey(nullptr, nullptr)) {
        reportedType = EncryptionType::UserKeyMissing;
        if (!checkOnly) {
            LogError("User encryption set, but key is missing.");
            ForgetBackedUpFiles();
        }
    }

    if (result == ResultCode::UnknownServerError) {
        LogError("Server didn't properly respond to login request: 0x%08x", unsigned(result));
        Reply(result, 0, 0, reportedType);
        return nullptr;
    }
    if (result != ResultCode::Ok) {
        if (checkOnly)
            LogWarning("A login check of user %u was refused by the servers: 0x%08x", peer, unsigned(result));
        // An administrator's setting was already matched to the server above and can be read back.
        // A check stored nothing, so it must report its own copy.
        Reply(result, 0, 0, checkOnly ? type : GetEncryptionType());
        return nullptr;
    }
    result = checkOnly ? QuerySpaceUsed(server, quota, used) : CompleteLogin(server, quota, used, type);
    Reply(result, quota, used, reportedType);
    return nullptr;
}

std::int32_t LoginThread::QuerySpaceUsed(ServerConnection& server, std::int64_t& quota, std::int64_t& used) const
{
    // An account with quota -1 returns before the servers are asked, and must still report 0 used.
    used = 0;
    if (quota == -1)
        return ResultCode::Ok;
    const std::int32_t result = server.GetSpaceUsed(QualifyUsername(userName), password, GetMachineId(), &used);
    if (result != ResultCode::Ok) {
        quota = 0;
        used = 0;
    }
    return result;
}

std::int32_t LoginThread::CompleteLogin(ServerConnection& server, std::int64_t& quota, std::int64_t& used,
                                        std::int32_t encryptionType)
{
    // Done before the space query, so the key is gone even when that query fails and the account
    // is not stored.
    if (encryptionType != 1)
        DeleteUserKey(wxString());
    const std::int32_t result = QuerySpaceUsed(server, quota, used);
    // Leaving here keeps the stored quota, user name and password as they were.
    if (result != ResultCode::Ok)
        return result;
    // The settings hold 1024 times the servers' figures: a quota of 500 is stored as 512000 while
    // the reply still carries 500. The marker -1 must skip the scaling, or it would become -1024.
    if (quota == -1) {
        SetQuota(-1);
        SetQuotaUsed(0);
    } else {
        SetQuota(quota * 1024);
        SetQuotaUsed(used * 1024);
    }
    // The account is stored before the configuration is fetched, so it stays stored when that
    // fetch fails.
    SetUsername(userName);
    SetPasswordBytes(password);
    return fetchConfiguration ? FetchConfiguration(server) : ResultCode::Ok;
}

std::int32_t LoginThread::FetchConfiguration(ServerConnection& server)
{
    // An invalid time makes the request download in full.
    SetConfigMTime(wxDateTime());
    const wxString oldSite = GetSite();
    wxString path;
    std::int64_t length = 0;
    wxString site;
    ConfigReplyOutputs outputs;
    outputs.filePath = &path;
    outputs.bodyLength = &length;
    outputs.site = &site;
    const std::int32_t result = server.GetConfig(userName, GetMachineId(), wxString(), outputs);
    if (result != ResultCode::Ok) {
        LogError("Unable to retrieve server configuration: 0x%08x", unsigned(result));
        return result;
    }
    // The new site is stored before the host names are rebuilt, and the old connections are closed
    // so that the manifest request below does not go out on them.
    if (!site.empty() && site != oldSite) {
        LogMessage("Received redirect from site '%s' to site '%s'", oldSite, site);
        SetSite(site);
        server.CloseConnections();
        server.BuildHostNames();
    }
    // A reply without a body leaves this value alone, and the manifest is still fetched.
    std::int32_t applied = MergeResult::Merged;
    if (length != 0) {
        if (path.empty()) {
            LogError("Unable to retrieve server configuration: have a file length, but no file.");
            return ResultCode::Ok;
        }
        applied = ApplyServerConfiguration(path, wxString(), true, DownloadKeyFile);
        // The downloaded file is removed whether or not it could be applied.
        DeleteFileW(path.wc_str());
        if (applied != MergeResult::Merged)
            LogError("Unable to apply server configuration: %d", applied);
        // Only a key that was not obtained ends the login before the manifest; any other failure
        // is returned after the manifest request.
        if (applied == MergeResult::KeyNotObtained)
            return applied;
    }
    FetchFirstManifest(server);
    return applied;
}

void LoginThread::FetchFirstManifest(ServerConnection& server) const
{
    const ManifestPtr manifest = OpenManifest(wxString(), false);
    if (!manifest->IsOpen()) {
        LogWarning("Unable to get local manifest during login activation.");
        return;
    }
    // Sends the password this login was checked with, not one read back from the settings.
    const std::int32_t result =
        server.GetManifest(GetQualifiedUsername(), password, GetMachineId(), *manifest, nullptr);
    if (result != ResultCode::Ok)
        LogWarning("Failed to retrieve initial manifest from servers: 0x%08x", unsigned(result));
}

void LoginThread::Reply(std::int32_t result, std::int64_t quota, std::int64_t used,
                        std::int32_t encryptionType) const
{
    QueueReplyToConnection(std::make_unique<LoginResultPipeMessage>(result, quota, used, encryptionType), reply);
}
