#include "service/app/secure_service_access.h"

#include "platform/registry/reg_key.h"
#include "platform/security/file_system_identity.h"
#include "platform/security/object_access.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_client_administrator.h"

namespace {

bool SetKeyAccess(const wxString& name, ObjectAccess access, DWORD administrators)
{
    return wxRegKey(GetSettingsRegistryPath() + L"\\" + name).SetAccess(access, administrators);
}

bool GrantKeyToAdministrators(const wxString& name, ObjectAccess access, DWORD administrators)
{
    if (SetKeyAccess(name, access, administrators))
        return true;
    LogError("Unable to apply new DACL to %s key: %d", name, static_cast<int>(GetLastError()));
    return false;
}

} // namespace

bool SecureServiceAccess()
{
    DWORD administrators = 0;
    if (!LookupGroupId(GetAdministratorsGroupName().ToStdWstring(), administrators)) {
        LogError("Unable to retrieve users, administrators, or system SID.");
        return false;
    }

    const wxString module = GetOwnModulePath();
    const int slash = module.Find(L'\\', true);
    if (slash == wxNOT_FOUND) {
        LogError("Unable to locate module directory: %d", static_cast<int>(ERROR_FILE_NOT_FOUND));
        return false;
    }
    if (!SetFolderAccess(module.Left(size_t(slash)).ToStdWstring(), ObjectAccess::EveryoneReads, administrators)) {
        LogError("Unable to set ACL on program directory: %d", static_cast<int>(GetLastError()));
        return false;
    }
    // The configuration (backup sets, options) is what every user's
    // configuration utility shows; its secrets are files closed to others.
    // The Data folder lists every file backed up: administrators only.
    if (!SetFolderAccess(GetConfigFolder().ToStdWstring(), ObjectAccess::AdministratorsEveryoneReads,
                         administrators)) {
        LogError("Unable to apply new DACL to config: %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (!SetFolderAccess(GetDataFolder().ToStdWstring(), ObjectAccess::Administrators, administrators)) {
        LogError("Unable to apply new DACL to data: %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (!SetKeyAccess(L"userinfo", ObjectAccess::SystemOnly, administrators)) {
        LogError("Unable to set ACL on userinfo key: %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (!SetKeyAccess(L"network_auth", ObjectAccess::SystemOnly, administrators)) {
        LogError("Unable to set ACL on network_auth key: %d", static_cast<int>(GetLastError()));
        return false;
    }
    // "state" holds what every desktop program reads (whether the client is
    // configured, what to scan), and protected values only as ciphertext;
    // "options" and "scheduling" hold what the administrators change on the
    // utility's pages, and what they write there stays their word: the
    // values that could make the service use a path, reach a host or name
    // the administrators are read only as root wrote them (option_keys.h).
    // The share users of "network_user" stay the administrators'.
    return GrantKeyToAdministrators(L"network_user", ObjectAccess::Administrators, administrators) &&
           GrantKeyToAdministrators(L"state", ObjectAccess::AdministratorsEveryoneReads, administrators) &&
           GrantKeyToAdministrators(L"options", ObjectAccess::AdministratorsEveryoneReads, administrators) &&
           GrantKeyToAdministrators(L"scheduling", ObjectAccess::AdministratorsEveryoneReads, administrators);
}
