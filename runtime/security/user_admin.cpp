/*
 * Applies the pipe's administrator rule to this process's own credentials.
 */
#include "runtime/security/user_admin.h"

#include "runtime/pipe/pipe_client_administrator.h"

bool IsUserAdmin()
{
    return IsPipeClientAdministrator(GetProcessCredentials());
}
