/*
 * Sorts result codes into groups and maps them to description text ids. The group tests are plain
 * comparisons without state. The ids come from one table, filled on the first lookup from runs of
 * neighbouring codes and single entries, and only read afterwards. A new code needs an entry
 * there, or its lookup yields 0.
 */
#include "runtime/results/result_codes.h"

#include <unordered_map>

namespace {

std::unordered_map<std::int32_t, unsigned> BuildDescriptionIds()
{
    std::unordered_map<std::int32_t, unsigned> ids;
    // A run of codes whose ids step by two from the id of the first code.
    const auto run = [&ids](std::int32_t first, std::int32_t last, unsigned firstId) {
        // Code 17 in the run from 0 gets 1382 + 2 * 17 = 1416; the odd id 1417 stays free for its
        // short text.
        for (std::int32_t code = first; code <= last; ++code)
            ids[code] = firstId + 2 * unsigned(code - first);
    };
    // Descending codes whose ids also descend by two.
    const auto runDown = [&ids](std::int32_t first, std::int32_t last, unsigned firstId) {
        // For the run from -3, code -16 gets 1550 - 2 * 13 = 1524.
        for (std::int32_t code = first; code >= last; --code)
            ids[code] = firstId - 2 * unsigned(first - code);
    };
    run(0, 17, 1382);
    ids[18] = 1737;
    ids[19] = 1780;
    ids[-1] = 1418;
    ids[-2] = 1420;
    runDown(-3, -16, 1550);
    ids[ResultCode::UnsupportedMethod] = 1554;
    ids[ResultCode::DuplicateMachineId] = 1552;
    runDown(-19, -32, 1522);
    ids[ResultCode::ServerOsNotSupported] = 1756;
    ids[ResultCode::VssWriterFailed] = 1782;
    ids[ResultCode::VssRestoreFailed] = 1786;
    ids[ResultCode::FilterDriverTooOld] = 1845;
    runDown(ResultCode::UnrecognizedResponse, -255, 1494);
    // As int32, 0x80000000 is the lowest value, so hexadecimal runs count upwards although
    // negative: 0x80000005 gets 1432.
    run(std::int32_t(0x80000000u), std::int32_t(0x80000005u), 1422);
    ids[ResultCode::ServiceUnavailable] = 1754;
    run(ResultCode::MachineCreationFailed, std::int32_t(0x80000017u), 1434);
    ids[ResultCode::EncryptionKeyMismatch] = 1761;
    ids[ResultCode::PasswordNotComplex] = 1853;
    ids[ResultCode::PasswordChangeRequired] = 1855;
    run(std::int32_t(0xF0000001u), FilterPassResult::JournalFailed, 1452);
    run(ResultCode::WriteFailed, ResultCode::RestoreWriteFailed, 1468);
    ids[ResultCode::ServerSilent] = 1862;
    ids[ResultCode::ClientCredentialsUnusable] = 1880;
    run(ResultCode::RestoreIdentityFailed, ResultCode::RestoreFilesSkipped, 1892);
    run(ResultCode::LoginNotAnswered, std::int32_t(0xFF000005u), 1478);
    return ids;
}

} // namespace

bool FilterPassResult::IsFilterPassCode(std::int32_t result)
{
    // The whole top byte must match, so the 0xFFF0xxxx restore codes and small negatives such as
    // DeviceMissing (-32) stay out.
    return (std::uint32_t(result) & 0xFF000000u) == 0xF0000000u;
}

bool IsServerUnreachable(std::int32_t result)
{
    // ServerSilent is left out here, though IsUnreachable accepts it; ProxyConnectFailed is the
    // reverse.
    return result == ResultCode::ConnectFailed || result == ResultCode::SendFailed ||
           result == ResultCode::NoReply || result == ResultCode::ProxyConnectFailed ||
           result == ResultCode::UnrecognizedResponse || result == ResultCode::UnknownServerError;
}

bool IsUnreachable(std::int32_t result)
{
    switch (result) {
    case -1:
    case -2:
    case ResultCode::UnrecognizedResponse:
    case ResultCode::UnknownServerError:
    case ResultCode::ConnectFailed:
    case ResultCode::SendFailed:
    case ResultCode::NoReply:
    case ResultCode::ServerSilent:
    case ResultCode::ServiceUnavailable:
    case ResultCode::LoginNotAnswered:
    case ResultCode::LoginServiceUnreachable:
        return true;
    default:
        return false;
    }
}

bool IsBusy(std::int32_t result)
{
    return result == ResultCode::ServersBusy || result == ResultCode::ServersBusyRetry;
}

unsigned GetResultDescriptionId(std::int32_t code)
{
    // Initialising a local static is thread-safe, and find never inserts, so concurrent callers
    // need no lock.
    static const std::unordered_map<std::int32_t, unsigned> ids = BuildDescriptionIds();
    const auto found = ids.find(code);
    return found == ids.end() ? 0 : found->second;
}
