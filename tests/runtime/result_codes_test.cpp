// The classifiers of the result codes: which mean unreachable, busy or a
// filter pass that ran. The texts of each code are tested with the client's
// status texts.
#include "runtime/results/result_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultCodesTest, ClassifiersTellTheirCodesApart)
{
    const struct {
        std::int32_t code;
        bool unreachable;
        bool serverUnreachable;
        bool busy;
        bool filterPass;
    } cases[] = {
        {ResultCode::Ok, false, false, false, false},
        {-1, true, false, false, false},
        {ResultCode::ConnectFailed, true, true, false, false},
        {ResultCode::NoReply, true, true, false, false},
        {ResultCode::UnknownServerError, true, true, false, false},
        {ResultCode::ProxyConnectFailed, false, true, false, false},
        {ResultCode::ServiceUnavailable, true, false, false, false},
        // The run does not carry on after a server that stopped answering.
        {ResultCode::ServerSilent, true, false, false, false},
        {ResultCode::LoginServiceUnreachable, true, false, false, false},
        {ResultCode::LoginNotAutomatic, false, false, false, false},
        {ResultCode::ServersBusy, false, false, true, false},
        {ResultCode::ServersBusyRetry, false, false, true, false},
        {ResultCode::QuotaExceeded, false, false, false, false},
        {FilterPassResult::DriverBlind, false, false, false, true},
        {FilterPassResult::DeviceMissing, false, false, false, false},
        {std::int32_t(0xFFF00001u), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(IsUnreachable(c.code), c.unreachable);
        EXPECT_EQ(IsServerUnreachable(c.code), c.serverUnreachable);
        EXPECT_EQ(IsBusy(c.code), c.busy);
        EXPECT_EQ(FilterPassResult::IsFilterPassCode(c.code), c.filterPass);
    }
}

} // namespace
