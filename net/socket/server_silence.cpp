/*
 * Picks the result by the connection's silence flag alone, whatever the failure code says.
 */
#include "net/socket/server_silence.h"

#include "net/socket/socket_wait_limit.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"

std::int32_t FailureOrSilence(const SocketClient& connection, std::int32_t failure)
{
    if (!connection.WentSilent())
        return failure;
    const DWORD limit = ServerWaitLimit(socketWaitLimit);
    // Rounds up: 1500 ms gives 2499 / 1000 = 2 s.
    LogError("The server did not answer within %u s.", unsigned((limit + 999) / 1000));
    return ResultCode::ServerSilent;
}
