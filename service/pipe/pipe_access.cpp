/*
 * Sorts pipe messages into those reserved for administrators and those open to everyone, by kind
 * and, for plain messages, by code.
 */
#include "service/pipe/pipe_access.h"

bool IsAdministratorOnly(const PipeMessageBase& message)
{
    switch (message.kind) {
    case PipeMessageKind::Encryption:
    case PipeMessageKind::SetProxyAuthInfo:
    case PipeMessageKind::SetNetworkSharePassword:
        return true;
    case PipeMessageKind::Plain:
        break;
    default:
        // Anything not listed counts as open, so a new request that needs an administrator must be
        // added to one of these lists.
        return false;
    }
    switch (static_cast<const PipeMessage&>(message).code) {
    case PipeMessageCode::RequestLoginToken:
    case PipeMessageCode::SetQuibFactor:
    case PipeMessageCode::SetBandwidth:
    case PipeMessageCode::ExtractUserKey:
    case PipeMessageCode::VssScan:
    case PipeMessageCode::VssRestoreStart:
    case PipeMessageCode::VssRestoreStop:
    case PipeMessageCode::GrabIeProxySettings:
        return true;
    default:
        return false;
    }
}
