#include "runtime/security/user_admin.h"

#include "platform/identity/identity.h"
#include "runtime/pipe/pipe_client_administrator.h"

bool IsUserAdmin()
{
    uid_t uid = 0;
    if (!GetSidUser(GetCurrentUserSid(), uid))
        return false;
    PipeClientCredentials self;
    self.userId = static_cast<DWORD>(uid);
    return IsPipeClientAdministrator(self);
}
