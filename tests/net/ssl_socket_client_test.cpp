/*
 * Checks the TLS client against real server processes, and then the loading of the credentials it
 * depends on. A PeerProcess starts a server and reads its port from the output; the client
 * connects there, and the server's output or reply shows what arrived. The SslContext tests change
 * credential files under the test root and then call InitializeNetwork, with CleanUpSsl before it
 * when a context may already exist. A failed load does not fail InitializeNetwork: it shows in the
 * context state, in the log and in later connections.
 */
#include "net/protocol/data_request.h"
#include "net/reply_codes.h"
#include "net/socket/ssl_socket_client.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/builtin_secrets.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/stoppable_thread.h"
#include "tests/net/net_fixture.h"
#include "tests/support/base_library_environment.h"

#include <openssl/evp.h>
#include <wx/utils.h>

#include <atomic>
#include <pwd.h>
#include <unistd.h>

namespace {

using tls_peers::Certificates;
using tls_peers::OpenSslServer;
using tls_peers::PeerProcess;
using tls_peers::ScriptServer;

const std::string sServerPort = "ACCEPT 127.0.0.1:";
const std::string scriptPort = "PORT ";

using SslSocketClient = TlsTest;

TEST_F(SslSocketClient, ConnectsToAServerThatRequiresItsCertificate)
{
    PeerProcess server(OpenSslServer("server"), sServerPort);
    SSLSocketClient client;
    ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
    EXPECT_EQ(client.GetState(), SocketStateConnected);

    // The server asks for the client's certificate after the client's side
    // of the handshake is done; a round trip shows it was accepted.
    const std::string greeting = "hello server\n";
    // This only shows that the client could write; the server's output below shows that the text
    // arrived.
    ASSERT_TRUE(client.Send(greeting.data(), greeting.size()));
    EXPECT_TRUE(server.WaitForOutput("hello server")) << server.Output();
    // Goes to the server's standard input and from there to the client. The newline is what lets
    // ReceiveLine finish.
    server.Write("hello client\n");
    std::string line;
    ASSERT_TRUE(ReceiveLine(client, line)) << server.Output();
    EXPECT_EQ(line, "hello client\n");
}

TEST_F(SslSocketClient, RefusesAServerWhoseCertificateDoesNotVerify)
{
    // Each code is the number of the verification error and appears again in the log text. The
    // dates are those the certificates were issued with: 20200102000000Z is logged as
    // 200102000000Z because certificates store years before 2050 with two digits, while 2099 keeps
    // all four. The "other" certificate is valid in time but names other.invalid, not localhost.
    const struct {
        const char* certificate;
        int code;
        const char* logged[2];
    } cases[] = {
        {"expired", 10,
         {"Error: SSL certificate verification failed: 10: certificate has expired\r\n",
          "Error: Cert notAfter date: 200102000000Z; Computer's date: "}},
        {"future", 9,
         {"Error: SSL certificate verification failed: 9: certificate is not yet valid\r\n",
          "Error: Cert notBefore date: 20991231000000Z; Computer's date: "}},
        {"other", 62, {"Error: SSL certificate verification failed: 62: hostname mismatch\r\n", nullptr}},
    };
    // Each case needs its own server, as the certificate is fixed at the start and the server
    // takes a single connection.
    for (const auto& entry : cases) {
        PeerProcess server(OpenSslServer(entry.certificate), sServerPort);
        SSLSocketClient client;
        EXPECT_FALSE(client.Connect("localhost", server.Port())) << entry.certificate;
        // A failed verification has a state of its own, apart from closed, and GetError then holds
        // the verification code instead of a socket error.
        EXPECT_EQ(client.GetState(), SocketStateNotVerified) << entry.certificate;
        EXPECT_EQ(client.GetError(), entry.code) << entry.certificate;
        for (const char* line : entry.logged) {
            // The host name case expects a single message and leaves its second entry null.
            if (line != nullptr) {
                EXPECT_NE(LogText().find(line), std::string::npos) << line << "\n" << LogText();
            }
        }
    }
}

TEST_F(SslSocketClient, ReadsALineThatArrivesOneByteARecord)
{
    PeerProcess server(ScriptServer("bytewise", "first line\r\nsecond\n"), scriptPort);
    SSLSocketClient client;
    ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
    std::string text;
    ASSERT_TRUE(ReceiveLine(client, text)) << server.Output();
    // The whole text is compared: it must end at the newline, with "second" left for the next
    // call.
    EXPECT_EQ(text, "first line\r\n");
    text.clear();
    ASSERT_TRUE(ReceiveLine(client, text));
    EXPECT_EQ(text, "second\n");
}

// The server cuts the connection without a close notification, which counts
// as the peer's close, not as a TLS error.
TEST_F(SslSocketClient, APeerThatClosesEndsReceivingWithoutAnError)
{
    PeerProcess server(ScriptServer("close", "bye\n"), scriptPort);
    SSLSocketClient client;
    ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
    std::string line;
    // Data sent before the cut must still be delivered; only the calls after it see the end.
    ASSERT_TRUE(ReceiveLine(client, line));
    EXPECT_EQ(line, "bye\n");

    char buffer[16];
    std::size_t size = sizeof buffer;
    EXPECT_FALSE(client.Receive(buffer, size));
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    EXPECT_EQ(client.TryReceive(buffer, size), TryReceiveFailed) << "a TLS client reads a close as a failure";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(LogText().find("Error:"), std::string::npos) << LogText();
}

// A worker blocked reading from a silent server, asked to stop.
class ReadingThread : public StoppableThread {
public:
    // Keeps a reference, so the client must outlive the thread; the test declares the client
    // first.
    explicit ReadingThread(SocketClient& client) : StoppableThread(wxTHREAD_JOINABLE), client(client) {}
    std::atomic<bool> reading{false};

protected:
    ExitCode Work() override
    {
        std::string line;
        // Set before the read starts, so it tells the test that Work is running, not that the read
        // is already waiting.
        reading = true;
        std::int32_t result = ResultCode::Ok;
        // ReceiveLine fails alike for a stop and for a lost peer; the stop flag decides which
        // result is reported.
        if (!ReceiveLine(client, line))
            result = IsStopRequested() ? CancelCode::User : ResultCode::NoReply;
        // The exit code is a pointer type, so the number is widened to pointer size first; the
        // test converts it back the same way.
        return reinterpret_cast<ExitCode>(std::intptr_t(result));
    }

private:
    SocketClient& client;
};

TEST_F(SslSocketClient, AStopRequestEndsABlockedRead)
{
    PeerProcess server(ScriptServer("silent"), scriptPort);
    SSLSocketClient client;
    ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
    std::atomic<bool> hooked{false};
    client.SetReceiveWaitHook([&] { hooked = true; });
    ReadingThread thread(client);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Without this wait the stop request could come before Work has begun, with no read to
    // interrupt.
    while (!thread.reading)
        wxMilliSleep(1);
    wxThread::ExitCode exitCode = nullptr;
    // The exit code exists only once the worker has finished, so the client can be examined from
    // this thread afterwards.
    ASSERT_EQ(thread.RequestStop(&exitCode), wxTHREAD_NO_ERROR);
    EXPECT_EQ(std::intptr_t(exitCode), CancelCode::User);
    EXPECT_TRUE(hooked) << "the wait hook runs before the read waits";
    EXPECT_EQ(client.GetError(), int(WSAEINTR));
    EXPECT_EQ(client.GetState(), SocketStateConnected) << "the caller closes";
}

std::string Sha256Hex(const std::string& bytes)
{
    // Large enough for any digest; SHA-256 sets length to 32, which gives 64 hex digits. The zero
    // padding below matters, as byte 0x0a must become "0a" and not "a".
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned int index = 0; index < length; ++index)
        hex += wxString::Format("%02x", digest[index]).ToStdString();
    return hex;
}

// Small sends with more to follow reach the peer whole, in order and in
// full records, once the client waits for the reply.
TEST_F(SslSocketClient, SendsWithMoreArriveInFullRecordsBeforeTheReplyIsRead)
{
    PeerProcess server(ScriptServer("digest", "END\n"), scriptPort);
    SSLSocketClient client;
    ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
    std::string sent;
    // Records exactly what is sent, for the length and digest compared at the end. The final true
    // announces that more follows, which lets the client hold the bytes back.
    auto send = [&](const std::string& text) {
        sent += text;
        return client.Send(text.data(), text.size(), true);
    };
    // The lengths vary, from 8 bytes for piece 0 to 105 for piece 96, so record boundaries fall at
    // different places within the pieces.
    for (int piece = 0; piece < 2000; ++piece)
        ASSERT_TRUE(send("piece " + std::to_string(piece) + std::string(std::size_t(piece % 97), '.') + "\n"));
    // 40000 bytes are more than two full records of 16384, so this send cannot just be added to
    // the buffer.
    ASSERT_TRUE(send(std::string(40000, 'b'))) << "more than a record at once";
    // Even the end mark is sent as if more followed. ReceiveLine has to push it out before
    // waiting, or the client and the server would wait for each other.
    ASSERT_TRUE(send("END\n"));
    std::string reply;
    ASSERT_TRUE(ReceiveLine(client, reply)) << server.Output();
    // 16384 is the most plaintext a TLS record can hold, so the expected reply requires full
    // records as well as the right length and digest.
    EXPECT_EQ(reply, std::to_string(sent.size()) + " 16384 " + Sha256Hex(sent) + "\n");
}

// After the peer cut the connection, the bytes that waited in the buffer
// fail the call that sends them: the Send that fills the buffer, or Flush.
TEST_F(SslSocketClient, APeerThatCutsTheConnectionFailsTheSendOfTheBuffer)
{
    for (const bool byFlush : {true, false}) {
        PeerProcess server(ScriptServer("cut"), scriptPort);
        SSLSocketClient client;
        ASSERT_TRUE(client.Connect("localhost", server.Port())) << LogText();
        ASSERT_TRUE(client.Send("x", 1));
        // The sends below must come after the cut, or their success would prove nothing.
        ASSERT_TRUE(server.WaitForOutput("CUT")) << server.Output();
        // The first write after the cut only draws the peer's reset.
        bool failed = false;
        // Unbuffered sends go on until one fails, for about a second at most: 100 rounds of 10 ms.
        for (int round = 0; round < 100 && !failed; ++round) {
            failed = !client.Send("y", 1);
            wxMilliSleep(10);
        }
        ASSERT_TRUE(failed);

        const std::string piece(100, 'p');
        if (byFlush) {
            // 100 bytes do not fill a record, so nothing is written yet and the broken connection
            // goes unnoticed until Flush.
            EXPECT_TRUE(client.Send(piece.data(), piece.size(), true)) << "buffered";
            EXPECT_FALSE(client.Flush());
        } else {
            int sends = 0;
            // The limit of 1000 ends the loop should no send fail.
            while (sends < 1000 && client.Send(piece.data(), piece.size(), true))
                ++sends;
            // 163 pieces make 16300 bytes and still fit; the next would make 16400, so it forces a
            // write and fails without being counted.
            EXPECT_EQ(sends, 16384 / 100) << "the send that fills the record fails";
        }
        EXPECT_NE(client.GetError(), 0);
        // The failed call must have emptied the buffer, so this Flush has nothing to send and
        // succeeds.
        EXPECT_TRUE(client.Flush()) << "nothing is offered twice";
    }
}

using SslContext = NetTest;

// Credentials that do not load leave the context built but unable to verify
// anybody, and say which step failed.
TEST_F(SslContext, CredentialsThatDoNotLoadLeaveItUnverified)
{
    const Certificates& files = Certificates::Get();
    const struct {
        const char* what;
        const char* file;
        std::string contents; // empty: the file is missing
        // Certificates may be 0644, but 0666 and 0646 let others write them. The key has to be
        // closed to others, so the key cases that test something else use 0600, which keeps the
        // permission check from failing first.
        mode_t mode;
        const char* logged;
    } cases[] = {
        {"no CA certificates", "ca.pem", "", 0644,
         "Error: Failed trusted certificate load, phase 1 (error 2: The system cannot find the file specified.)"},
        {"damaged CA certificates", "ca.pem", "not a certificate\n", 0644,
         "Error: Failed trusted certificate load, phase 3\r\n"},
        {"no client certificate", "client.pem", "", 0644, "Error: Failed trusted certificate load, phase 4 "},
        {"damaged client certificate", "client.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         0644, "Error: Failed trusted certificate load, phase 6\r\n"},
        {"CA certificates others may write", "ca.pem", files.Read("ca.pem"), 0666,
         "Error: Failed trusted certificate load, phase 1 (error 5: Access is denied.)"},
        {"a client certificate others may write", "client.pem", files.Read("client.pem"), 0646,
         "Error: Failed trusted certificate load, phase 4 (error 5: Access is denied.)"},
        {"no client key", "client.key", "", 0600, "Error: Failed trusted certificate load, phase 7 (error 2: "},
        {"a key others may read", "client.key", files.Read("client.key"), 0644,
         "Error: Failed trusted certificate load, phase 7 (error 5: Access is denied.)"},
        {"a damaged key", "client.key", "not a key\n", 0600, "Error: Failed trusted certificate load, phase 9\r\n"},
        {"a key of another kind than the certificate's", "client.key", files.Read("rsa.key"), 0600,
         "Error: Failed trusted certificate load, phase 10\r\n"},
    };
    for (const auto& entry : cases) {
        // Restores the full set, so that only the file changed below is at fault in each case.
        InstallCredentials();
        if (entry.contents.empty())
            ASSERT_EQ(unlink(root.Posix(std::string("etc/vantor/") + entry.file).c_str()), 0);
        else
            WriteConfigFile(entry.file, entry.contents, entry.mode);
        // The old context has to go first, so that InitializeNetwork builds one from the files
        // just changed.
        CleanUpSsl();
        ASSERT_TRUE(InitializeNetwork());
        EXPECT_EQ(GetSslContextState(), SslContextCertificates) << entry.what;
        // The expected texts all differ, so an entry from an earlier case cannot satisfy a later
        // one. The character after the number keeps phase 1 from matching phase 10.
        EXPECT_NE(LogText().find(entry.logged), std::string::npos) << entry.what << "\n" << LogText();
    }

    // A CA file owned by an untrusted user, or a link to a file others may
    // write, is refused like the key.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string caPath = root.Posix("etc/vantor/ca.pem");
    InstallCredentials();
    // Giving a file to another user takes root rights, so this test has to run as root. The
    // contents stay good; only the owner changes.
    ASSERT_EQ(chown(caPath.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    CleanUpSsl();
    ASSERT_TRUE(InitializeNetwork());
    EXPECT_EQ(GetSslContextState(), SslContextCertificates);
    root.WriteFile("tmp/ca.pem", files.Read("ca.pem"));
    // Set explicitly, as the umask could have removed the write bits. It is the mode of the link's
    // target that has to count here.
    ASSERT_EQ(chmod(root.Posix("tmp/ca.pem").c_str(), 0666), 0);
    // symlink fails when the path exists, so the file has to be removed first.
    ASSERT_EQ(unlink(caPath.c_str()), 0);
    ASSERT_EQ(symlink(root.Posix("tmp/ca.pem").c_str(), caPath.c_str()), 0);
    CleanUpSsl();
    ASSERT_TRUE(InitializeNetwork());
    EXPECT_EQ(GetSslContextState(), SslContextCertificates);
}

TEST_F(SslContext, WithoutCertificatesEveryConnectionIsRefused)
{
    InstallCredentials();
    ASSERT_EQ(unlink(root.Posix("etc/vantor/ca.pem").c_str()), 0);
    ASSERT_TRUE(InitializeNetwork());
    PeerProcess server(OpenSslServer("server"), sServerPort);
    SSLSocketClient client;
    // The server itself is in order, so the refusal comes from the client's missing credentials.
    EXPECT_FALSE(client.Connect("localhost", server.Port()));
    EXPECT_EQ(client.GetState(), SocketStateNoCredentials);
    // The state decides the result here, in place of the ConnectFailed passed along with it.
    EXPECT_EQ(TlsFailureResult(client.GetState(), ResultCode::ConnectFailed), ResultCode::ClientCredentialsUnusable);
}

// An encrypted client key opens with the value key of the built-in secrets.
TEST_F(SslContext, AnEncryptedClientKeyOpensWithTheValueKey)
{
    BuiltinSecrets secrets;
    ASSERT_TRUE(LoadBuiltinSecrets(secrets));
    // Built with an explicit length, so the key needs no terminating zero.
    const std::string valueKey(static_cast<const char*>(secrets.valueKey.GetData()), secrets.valueKey.GetDataLen());
    // The wrong pass phrase is the counter-check: it shows that the key is not accepted regardless
    // of its encryption.
    const struct {
        std::string passPhrase;
        std::int32_t state;
    } cases[] = {
        {valueKey, SslContextReady},
        {"another pass phrase", SslContextCertificates},
    };
    const Certificates& files = Certificates::Get();
    for (const auto& entry : cases) {
        root.WriteFile("tmp/pass", entry.passPhrase);
        // Encrypts the usual client key, so it still matches client.pem and only the pass phrase
        // can make the load fail.
        ASSERT_TRUE(files.OpenSsl({"pkey", "-in", files.File("client.key"), "-aes256", "-passout",
                                   "file:" + root.Posix("tmp/pass"), "-out", root.Posix("tmp/client.key")}));
        InstallCredentials();
        // Has to follow InstallCredentials, which puts the full set of files in place, the client
        // key included.
        WriteConfigFile("client.key", root.ReadFile("tmp/client.key"), 0600);
        // Were the installed key unencrypted, it would load without any pass phrase and the first
        // case would prove nothing.
        ASSERT_NE(root.ReadFile("etc/vantor/client.key").find("ENCRYPTED"), std::string::npos);
        CleanUpSsl();
        ASSERT_TRUE(InitializeNetwork());
        EXPECT_EQ(GetSslContextState(), entry.state) << entry.passPhrase << "\n" << LogText();
    }
}

} // namespace
