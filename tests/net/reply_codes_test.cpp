/*
 * Checks which result code ParseServerReply gives for a server's text reply, and which replies
 * also add an error line to the log. One loop runs over a table of replies, and since the log
 * keeps growing, each entry is compared only with the text added during its own call.
 */
#include "net/reply_codes.h"
#include "tests/net/net_fixture.h"

namespace {

using ServerReply = NetTest;

TEST_F(ServerReply, ParsesToItsResultCode)
{
    // The entries fix the matching rules: "OK" and the text after the prefix match in either case,
    // but the prefix "ERROR: " must be in capitals, and a trailing space or newline spoils a
    // match.
    const struct {
        const char* reply;
        // Codes with the top bit set are cast, because braces refuse an unsigned constant that
        // doesn't fit: 0x80000011 becomes -2147483631.
        std::int32_t result;
        const char* logged; // the error line it adds, if any
    } cases[] = {
        {"OK", ResultCode::Ok, nullptr},
        {"ok", ResultCode::Ok, nullptr},
        {"OK\n", ResultCode::UnrecognizedResponse, "Unrecognized response from servers: OK\n"},
        {"ERROR: invalid password", ResultCode::InvalidPassword, nullptr},
        {"error: INVALID PASSWORD", ResultCode::UnrecognizedResponse,
         "Unrecognized response from servers: error: INVALID PASSWORD"},
        {"ERROR: DB ERROR", std::int32_t(0x80000011u), nullptr},
        {"ERROR: ADMIN IS PARTNERLESS", std::int32_t(0x80000011u), nullptr},
        {"ERROR: INVALID PASSWORD ", ResultCode::UnknownServerError, "Unrecognized server error: INVALID PASSWORD "},
        {"ERROR: ", ResultCode::UnknownServerError, "Unrecognized server error: \r\n"},
        {"ERROR: USER CREATION FAILED", 2, nullptr},
        {"ERROR: COULD NOT FIND USER", 3, nullptr},
        {"ERROR: NO EMAIL ADDRESS SENT", 6, nullptr},
        {"ERROR: COULD NOT FIND MACHINE", 13, nullptr},
        {"ERROR: CLIENT UPGRADE REQUIRED", 15, nullptr},
        {"ERROR: ENCRYPTION ALREADY SET", -6, nullptr},
        {"ERROR: INVALID EMAIL ADDRESS", -14, nullptr},
        {"ERROR: REFERRAL DUPLICATE MACHINE ID", -18, nullptr},
        {"ERROR: TOO MANY MACHINES", std::int32_t(0x8000000Fu), nullptr},
        {"ERROR: MACHINE TRANSFER FAILED", std::int32_t(0x80000012u), nullptr},
        {"ERROR: INVALID TREE POSITION", std::int32_t(0x80000013u), nullptr},
        {"ERROR: UNRECOGNIZED DOMAIN", std::int32_t(0x80000014u), nullptr},
        {"ERROR: PASSWORD NOT COMPLEX ENOUGH", std::int32_t(0x80000019u), nullptr},
        {"ERROR: PASSWORD CHANGE REQUIRED", std::int32_t(0x8000001Au), nullptr},
    };
    for (const auto& entry : cases) {
        // If nothing is logged, this equals the new size, and substr then gives an empty string.
        const std::size_t logBefore = LogText().size();
        EXPECT_EQ(ParseServerReply(wxString::FromUTF8(entry.reply)), entry.result) << entry.reply;
        const std::string added = LogText().substr(logBefore);
        if (entry.logged == nullptr) {
            EXPECT_EQ(added, "") << entry.reply;
        } else {
            // Searched for rather than compared, so other text may surround the message.
            EXPECT_NE(added.find(std::string("Error: ") + entry.logged), std::string::npos) << added;
        }
    }
}

} // namespace
