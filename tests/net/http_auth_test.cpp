/*
 * Checks the building blocks of HTTP authentication without a network: the challenge parameter
 * parser, the Digest header, the NTLM messages, their SPNEGO wrapping and the SSPI-style calls.
 * Fixed input goes in and the result is compared with fixed text or hex, which Bytes and Hex
 * convert. The NTLM tests chain their steps, since a password hash feeds the responses and a
 * parsed challenge feeds the authenticate message. The SSPI test runs one exchange through a
 * credential handle and a context handle, so its calls must keep their order.
 */
#include "net/auth/auth_param_parser.h"
#include "net/auth/digest_auth.h"
#include "net/auth/ntlm.h"
#include "net/auth/spnego.h"
#include "net/auth/sspi.h"
#include "net/reply_codes.h"
#include "runtime/text/hex.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <string>

namespace {

std::string Hex(const NtlmBytes& bytes)
{
    return EncodeHex(bytes.size(), bytes.data()).ToStdString();
}

std::string Hex(const std::uint8_t* bytes, size_t size)
{
    return EncodeHex(size, bytes).ToStdString();
}

NtlmBytes Bytes(const std::string& hex)
{
    NtlmBytes bytes;
    // Comparing position + 1 with the size, rather than position with size - 1, keeps an empty
    // string from wrapping the unsigned arithmetic. Digits are taken in pairs and an unpaired last
    // digit is dropped.
    for (size_t position = 0; position + 1 < hex.size(); position += 2)
        bytes.push_back(std::uint8_t(std::stoi(hex.substr(position, 2), nullptr, 16)));
    return bytes;
}

// Keeps the messages logged while it lives.
class CapturedLog : public wxLog {
public:
    // SetActiveTarget returns the target it replaces, and the destructor puts that one back. Such
    // objects must therefore end in the reverse order of their creation, as locals do.
    CapturedLog() : previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(previous); }
    std::string text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        // The level is ignored and the messages run together, so tests search the text for a part
        // of a message rather than compare it as a whole.
        text += message.ToStdString() + "\n";
    }

private:
    wxLog* previous;
};

TEST(AuthParamParser, ReadsTheParameterList)
{
    // The second realm differs only in case and the last one repeats the first name. Together they
    // show that names are case-sensitive and that the first of two equal names wins. The space
    // before a comma is not part of the value abc123, and the comma inside the quotes does not end
    // qop.
    const AuthParamParser parameters(
        L"realm=\"a \\\"quoted\\\" realm\", Realm=other, nonce=abc123 ,qop=\"auth,auth-int\", realm=second");
    EXPECT_EQ(parameters.Get(L"realm"), L"a \"quoted\" realm");
    EXPECT_EQ(parameters.Get(L"Realm"), L"other");
    EXPECT_EQ(parameters.Get(L"nonce"), L"abc123");
    EXPECT_EQ(parameters.Get(L"qop"), L"auth,auth-int");
    // A name that is not in the list reads as empty text, so the table below can use an empty
    // value as the sign that parsing stopped before that parameter.
    EXPECT_EQ(parameters.Get(L"opaque"), L"");

    // Each row asks for one name. In the first three it stands behind the point where parsing
    // stops; in the last two the value itself is unfinished, and what was read up to the end of
    // the text is kept.
    const struct {
        const wchar_t* text;
        const wchar_t* name;
        const wchar_t* value;
    } stops[] = {
        {L"a=1 b=2", L"b", L""},          // no comma: the list ends
        {L"a=1, =2, c=3", L"c", L""},     // an empty name stops it
        {L"a=, b=2", L"b", L""},          // so does an empty value
        {L"a=\"x\\", L"a", L"x"},         // a backslash at the very end ends the value
        {L"a=\"unended", L"a", L"unended"},
    };
    for (const auto& entry : stops)
        EXPECT_EQ(AuthParamParser(entry.text).Get(entry.name), entry.value) << entry.text;
}

TEST(DigestAuthorization, MatchesThePublishedExample)
{
    // The members are filled by position: realm, qop, nonce, opaque, algorithm. Reordering them in
    // the struct would silently mix up the cases here, as all of them are texts.
    const DigestChallenge challenge{L"testrealm@host.com", L"auth,auth-int", L"dcd98b7102dd2f0e8b11d0f600bfb0c093",
                                    L"5ccc069c403ebaf9f0171e9517f40e41", L""};
    wxString value;
    ASSERT_EQ(BuildDigestAuthorization(challenge, HttpMethodGet, L"/dir/index.html", L"Mufasa", L"Circle Of Life",
                                       L"0a4f113b", value),
              ResultCode::Ok);
    // The whole header is compared, so the order of its parts and their quoting are fixed too: qop
    // is quoted, nc is not. From the offer "auth,auth-int" the answer picks auth, and the empty
    // algorithm is sent as MD5.
    EXPECT_EQ(value, L"Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                     L"nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", algorithm=\"MD5\", "
                     L"qop=\"auth\", nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
                     L"opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

TEST(DigestAuthorization, FormsAndRefusals)
{
    CapturedLog log;
    const auto md5 = ComputeMd5HexOfText;
    // The hash of method and URI is the same for the GET rows, so it is computed once. The rows
    // then build the expected response by nesting the same MD5 helper.
    const wxString ha2Get = md5(L"GET:/x");
    // Without qop the response hashes only user hash, nonce and request hash. With auth, the count
    // 00000001, the client nonce and the word auth go in between, and MD5-sess first hashes the
    // user hash again with both nonces. Algorithm names are case-sensitive, so "md5" is refused. A
    // line break in the realm is refused as well, because it would end the header line in the
    // middle of the value.
    const struct {
        DigestChallenge challenge;
        HttpMethod method;
        std::int32_t result;
        wxString response; // expected response hash, when it succeeds
        // An empty text is found in any log, so rows with "" here say nothing about what was
        // logged.
        const char* logged;
    } cases[] = {
        {{L"r", L"", L"n", L"", L"MD5"}, HttpMethodGet, ResultCode::Ok, md5(md5(L"u:r:p") + L":n:" + ha2Get), ""},
        {{L"r", L"auth", L"n", L"", L"MD5-sess"},
         HttpMethodGet,
         ResultCode::Ok,
         md5(md5(md5(L"u:r:p") + L":n:c0ffee00") + L":n:00000001:c0ffee00:auth:" + ha2Get),
         ""},
        {{L"r", L"auth-int, auth", L"n", L"", L""},
         HttpMethodGet,
         ResultCode::UnsupportedMethod,
         L"",
         "Server does not allow auth qop; supported types: auth-int, auth"},
        {{L"r", L"", L"n", L"", L"SHA-256"}, HttpMethodGet, ResultCode::UnsupportedMethod, L"",
         "Server uses unrecognized algorithm SHA-256"},
        {{L"r", L"", L"n", L"", L"md5"}, HttpMethodGet, ResultCode::UnsupportedMethod, L"",
         "Server uses unrecognized algorithm md5"},
        {{L"r", L"", L"n", L"", L""}, HttpMethod(7), ResultCode::UnsupportedMethod, L"", ""},
        {{L"r\r\nX-Injected: 1", L"", L"n", L"", L""}, HttpMethodGet, ResultCode::UnsupportedMethod, L"",
         "control character"},
    };
    for (const auto& entry : cases) {
        wxString value;
        // One log object serves all rows. Without clearing it, a message from an earlier row could
        // satisfy the search of a later one.
        log.text.clear();
        EXPECT_EQ(BuildDigestAuthorization(entry.challenge, entry.method, L"/x", L"u", L"p", L"c0ffee00", value),
                  entry.result)
            << entry.challenge.algorithm << entry.challenge.qop;
        EXPECT_NE(log.text.find(entry.logged), std::string::npos) << log.text;
        if (entry.result == ResultCode::Ok) {
            EXPECT_NE(value.find(L"response=\"" + entry.response + L"\""), wxString::npos) << value;
        }
    }

    // No algorithm reads as MD5; quotes and backslashes of values are escaped.
    wxString value;
    // For CONNECT the URI is the host and port. The user name contains a quote and a backslash:
    // the header shows them escaped, while the expected hash is taken over the plain name. The
    // empty qop and opaque leave no trace in the header.
    ASSERT_EQ(BuildDigestAuthorization({L"r", L"", L"n", L"", L""}, HttpMethodConnect, L"h:443", L"a\"b\\", L"p",
                                       L"c0ffee00", value),
              ResultCode::Ok);
    EXPECT_EQ(value, L"Digest username=\"a\\\"b\\\\\", realm=\"r\", nonce=\"n\", uri=\"h:443\", algorithm=\"MD5\", "
                     L"response=\"" +
                         md5(md5(L"a\"b\\:r:p") + L":n:" + md5(L"CONNECT:h:443")) + L"\"");
}

// [MS-NLMP] 4.2.4: NTLMv2 with user "User", domain "Domain", password
// "Password", server challenge 0123456789abcdef, client challenge aa..aa,
// time 0, and the server's pairs for "Domain" and "Server".
NtlmChallenge PublishedChallenge()
{
    NtlmChallenge challenge;
    challenge.flags = 0xe28a8233;
    const NtlmBytes serverChallenge = Bytes("0123456789abcdef");
    std::copy(serverChallenge.begin(), serverChallenge.end(), challenge.serverChallenge);
    challenge.targetInfo = Bytes("02000c0044006f006d00610069006e00"
                                 "01000c00530065007200760065007200"
                                 "00000000");
    return challenge;
}

TEST(Ntlm, MatchesThePublishedVersionTwoVectors)
{
    std::uint8_t hash[16];
    ASSERT_TRUE(ComputeNtowfV1(L"Password", hash));
    EXPECT_EQ(Hex(hash, 16), "a4f49c406510bdcab6824ee7c30fd852");
    // The second call overwrites the first hash in the same buffer. It must stay the last one
    // before ComputeNtlmV2Responses, which takes the version two hash.
    ASSERT_TRUE(ComputeNtowfV2(L"Password", L"User", L"Domain", hash));
    EXPECT_EQ(Hex(hash, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

    const std::uint8_t clientChallenge[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
    NtlmV2Responses responses;
    ASSERT_TRUE(ComputeNtlmV2Responses(hash, PublishedChallenge(), clientChallenge, 0, responses));
    // The LM response is 24 bytes: a 16-byte hash followed by the 8 bytes of the client challenge.
    EXPECT_EQ(Hex(responses.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    // NTProofStr, then the client's blob with the server's pairs.
    EXPECT_EQ(Hex(responses.ntResponse), "68cd0ab851e51c96aabc927bebef6a1c"
                                         "0101000000000000"
                                         "0000000000000000"
                                         "aaaaaaaaaaaaaaaa"
                                         "00000000"
                                         "02000c0044006f006d00610069006e00"
                                         "01000c00530065007200760065007200"
                                         "00000000"
                                         "00000000");
}

TEST(Ntlm, MessagesRoundTheServerChallenge)
{
    const NtlmBytes negotiate = BuildNtlmNegotiateMessage();
    // These are 32 bytes, the same length the SSPI test expects from its first call.
    EXPECT_EQ(Hex(negotiate), "4e544c4d5353500001000000078288a0"
                              "00000000000000000000000000000000");

    // A challenge message as a server sends it, with a time stamp pair.
    const NtlmBytes targetName = Bytes("530065007200760065007200");
    const NtlmBytes info = Bytes("02000c0044006f006d00610069006e00"
                                 "07000800"
                                 "0100000000000000"
                                 "00000000");
    // The header is 56 bytes (0x38) long. The 12-byte name follows at 0x38 and the 32 bytes of
    // target information at 0x44, and the header states these lengths and offsets. Changing either
    // block means changing these fields as well.
    NtlmBytes message = Bytes("4e544c4d53535000"
                              "02000000"
                              "0c000c0038000000"
                              "35828ae2"
                              "0123456789abcdef"
                              "0000000000000000"
                              "2000200044000000"
                              "060070170000000f");
    message.resize(0x38);
    message.insert(message.end(), targetName.begin(), targetName.end());
    message.insert(message.end(), info.begin(), info.end());
    NtlmChallenge challenge;
    ASSERT_TRUE(ParseNtlmChallengeMessage(message, challenge));
    // Numbers in the message are little-endian: the bytes 35 82 8a e2 read as 0xe28a8235, and the
    // time stamp 01 00 .. 00 as 1.
    EXPECT_EQ(challenge.flags, 0xe28a8235u);
    EXPECT_EQ(Hex(challenge.serverChallenge, 8), "0123456789abcdef");
    EXPECT_EQ(challenge.targetInfo, info);
    EXPECT_TRUE(challenge.hasTimestamp);
    EXPECT_EQ(challenge.timestamp, 1u);

    const std::uint8_t clientChallenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    NtlmBytes answer;
    ASSERT_TRUE(BuildNtlmAuthenticateMessage(challenge, L"User", L"Domain", L"Password", clientChallenge, 99, answer));
    EXPECT_EQ(Hex(NtlmBytes(answer.begin(), answer.begin() + 12)), "4e544c4d5353500003000000");
    // Unicode texts, the LM response zero because the server sent a time,
    // and the server's time (1, not 99) inside the NT response.
    EXPECT_EQ(Hex(NtlmBytes(answer.begin() + 64, answer.begin() + 64 + 12)), "44006f006d00610069006e00");
    // 48 zero digits are the 24 bytes of the LM response.
    EXPECT_NE(Hex(answer).find(std::string(48, '0')), std::string::npos);
    EXPECT_NE(Hex(answer).find("01010000000000000100000000000000"
                               "0102030405060708"),
              std::string::npos);

    // Target information outside the message counts as absent (a server
    // of the older layout), a pair list without its end is refused.
    NtlmBytes outside = message;
    // Byte 44 is the low byte of the target information's offset. It turns 0x44 into 0xff, or 255,
    // past the end of a message of 100 bytes.
    outside[44] = 0xff;
    EXPECT_TRUE(ParseNtlmChallengeMessage(outside, challenge));
    EXPECT_TRUE(challenge.targetInfo.empty());
    // The same object held a time stamp from the first parse, so this also shows that parsing
    // resets what an earlier message left.
    EXPECT_FALSE(challenge.hasTimestamp);
    NtlmBytes unended = message;
    unended.resize(unended.size() - 4);
    // Byte 40 is the low byte of the information's length. It shrinks from 32 to 28 together with
    // the message; otherwise the block would reach outside the message and count as absent instead
    // of being refused.
    unended[40] = std::uint8_t(info.size() - 4);
    EXPECT_FALSE(ParseNtlmChallengeMessage(unended, challenge));
    EXPECT_FALSE(ParseNtlmChallengeMessage(negotiate, challenge));
    EXPECT_FALSE(ParseNtlmChallengeMessage(NtlmBytes(message.begin(), message.begin() + 20), challenge));
}

TEST(Spnego, WrapsNtlmAndReadsTheServersAnswer)
{
    // Each length counts everything nested in it. The outer 0x22 is 34 bytes: 8 for the first
    // identifier and 26 for the a0 element, whose own length is 0x18, or 24. A longer token
    // therefore changes several lengths at once.
    EXPECT_EQ(Hex(WrapSpnegoInitToken(Bytes("0102"))), "6022"
                                                       "06062b0601050502"
                                                       "a0183016"
                                                       "a00e300c060a2b06010401823702020a"
                                                       "a2040402"
                                                       "0102");
    EXPECT_EQ(Hex(WrapSpnegoResponseToken(Bytes("0102"))), "a1083006a2040402"
                                                           "0102");

    // 300 bytes do not fit the one-byte length form, which ends at 127, so the round trip covers
    // lengths written in several bytes.
    const NtlmBytes longToken(300, 0x4e);
    NtlmBytes token;
    ASSERT_TRUE(UnwrapSpnegoResponseToken(WrapSpnegoResponseToken(longToken), token));
    EXPECT_EQ(token, longToken);

    // The first row is the accepted form, and the next two change one byte of it: the state, then
    // the last byte of the mechanism.
    const struct {
        const char* hex;
        bool accepted;
    } answers[] = {
        {"a1193017a0030a0101a10c060a2b06010401823702020aa2020400", true},     // accept-incomplete, NTLM, empty token
        {"a1193017a0030a0102a10c060a2b06010401823702020aa2020400", false},    // reject
        {"a1193017a0030a0101a10c060a2b06010401823702020ba2020400", false},    // another mechanism
        {"a1073005a0030a0101", false},                                        // no token
        {"a1ff3005a0030a0101", false},                                        // length beyond the data
        {"", false},
    };
    for (const auto& entry : answers)
        EXPECT_EQ(UnwrapSpnegoResponseToken(Bytes(entry.hex), token), entry.accepted) << entry.hex;
}

TEST(Sspi, HandlesFollowTheExchange)
{
    CredHandle credential;
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, L"NTLM", SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr, nullptr,
                                        &credential, nullptr),
              SEC_E_NO_CREDENTIALS);
    EXPECT_FALSE(SecIsValidHandle(&credential));
    const std::wstring user = L"User", domain = L"Domain", password = L"Password";
    // The identity only points into the three strings, so they must outlive the calls that read
    // it. Lengths count characters, not bytes.
    SEC_WINNT_AUTH_IDENTITY_W identity{user.c_str(),     DWORD(user.size()),     domain.c_str(), DWORD(domain.size()),
                                       password.c_str(), DWORD(password.size()), SEC_WINNT_AUTH_IDENTITY_UNICODE};
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, L"Kerberos", SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr,
                                        nullptr, &credential, nullptr),
              SEC_E_SECPKG_NOT_FOUND);
    // The package name is matched without regard to case.
    ASSERT_EQ(AcquireCredentialsHandleW(nullptr, L"ntlm", SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr, nullptr,
                                        &credential, nullptr),
              SEC_E_OK);

    unsigned char bytes[5120];
    // cbBuffer carries the capacity in and the written size out. It is therefore set back to the
    // full size before later calls that are to write a token.
    SecBuffer outputBuffer{sizeof bytes, SECBUFFER_TOKEN, bytes};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outputBuffer};
    CtxtHandle context;
    ASSERT_EQ(InitializeSecurityContextW(&credential, nullptr, L"/", ISC_REQ_CONFIDENTIALITY, 0, SECURITY_NATIVE_DREP,
                                         nullptr, 0, &context, &output, nullptr, nullptr),
              SEC_I_CONTINUE_NEEDED);
    EXPECT_EQ(outputBuffer.cbBuffer, 32u);

    // A context handle passed as credentials is refused.
    EXPECT_EQ(InitializeSecurityContextW(&context, nullptr, L"/", 0, 0, 0, nullptr, 0, &context, &output, nullptr,
                                         nullptr),
              SEC_E_INVALID_HANDLE);

    // A challenge message without target information.
    NtlmBytes challenge = Bytes("4e544c4d53535000"
                                "02000000"
                                "0000000000000000"
                                "05820000"
                                "0123456789abcdef"
                                "0000000000000000");
    SecBuffer inputBuffer{DWORD(challenge.size()), SECBUFFER_TOKEN, challenge.data()};
    SecBufferDesc input{SECBUFFER_VERSION, 1, &inputBuffer};
    outputBuffer.cbBuffer = sizeof bytes;
    // The second step passes the context both as input and as output. Its token must exceed 64
    // bytes, the offset at which the texts start in an authenticate message.
    ASSERT_EQ(InitializeSecurityContextW(&credential, &context, L"/", 0, 0, 0, &input, 0, &context, &output, nullptr,
                                         nullptr),
              SEC_E_OK);
    EXPECT_GT(outputBuffer.cbBuffer, 64u);
    outputBuffer.cbBuffer = sizeof bytes;
    // The exchange ended with the previous call, so the same challenge on the finished context is
    // out of sequence.
    EXPECT_EQ(InitializeSecurityContextW(&credential, &context, L"/", 0, 0, 0, &input, 0, &context, &output, nullptr,
                                         nullptr),
              SEC_E_OUT_OF_SEQUENCE);

    EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_OK);
    EXPECT_FALSE(SecIsValidHandle(&context));
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_OK);
    // The first release invalidated the handle, so a second one is reported as an error.
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_INVALID_HANDLE);
}

} // namespace
