/*
 * Lets administrators through and logs a warning with the user id for each client it refuses.
 */
#include "net/login/login_access.h"

#include "runtime/log/log.h"
#include "runtime/pipe/pipe_client_administrator.h"

bool MayManageAccount(const PipeClientCredentials& client)
{
    if (IsPipeClientAdministrator(client))
        return true;
    LogWarning("Ignoring account request from non-admin user %u.", unsigned(client.userId));
    return false;
}
