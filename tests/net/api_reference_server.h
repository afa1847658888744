// The loopback reference server (tests/server/reference_server.py) for the
// server communication tests: started on a free port with a state folder
// of the test's own, the options "thost" and "bhost" pointed at it; and
// the fixture of the tests that talk to it.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_files.h"
#include "runtime/text/byte_buffer.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"
#include "tests/net/tls_peers.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/server_library.h"
#include "tests/support/test_root.h"
#include "tests/support/test_sources.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

inline ByteBuffer BytesOf(const std::string& text)
{
    ByteBuffer buffer;
    buffer.AppendData(text.data(), text.size());
    return buffer;
}

// The private temporary folder of the service below the machine's own
// "tmp" (TEMP pointed there for the test's lifetime). TEMP then names a
// drive path, so the test's POSIX helpers (proxies) are held to the
// temporary folder they had through TMPDIR.
class MachineTempFolder {
public:
    explicit MachineTempFolder(const TestRoot& root)
        : posixTemp("TMPDIR", std::filesystem::temp_directory_path().string()), temp("TEMP", "C:\\tmp")
    {
        root.WriteFile("tmp/.keep", "");
        ready = InitTempDirectory();
    }
    bool Ready() const { return ready; }

private:
    ScopedEnvironmentVariable posixTemp;
    ScopedEnvironmentVariable temp;
    bool ready = false;
};

// The test authority's CA certificates, client certificate and client key
// in the Config folder of the machine, for a service process of the test.
inline void InstallClientCredentials(const TestRoot& root)
{
    const tls_peers::Certificates& files = tls_peers::Certificates::Get();
    root.WriteFile("etc/vantor/ca.pem", files.Read("ca.pem"));
    root.WriteFile("etc/vantor/client.pem", files.Read("client.pem"));
    root.WriteFile("etc/vantor/client.key", files.Read("client.key"));
    chmod(root.Posix("etc/vantor/client.key").c_str(), 0600);
}

class ReferenceServer {
public:
    // REQUIRES: the test's machine has its folders and settings key.
    explicit ReferenceServer(const TestRoot& root) : root(root), state(root.Posix("server-state"))
    {
        std::filesystem::create_directories(state);
        const tls_peers::Certificates& files = tls_peers::Certificates::Get();
        const std::string script =
            TestSourcePath("server/reference_server.py");
        process = std::make_unique<tls_peers::PeerProcess>(
            std::vector<std::string>{"python3", script, "--state", state, "--cert", files.File("server.pem"),
                                     "--key", files.File("server.key"), "--ca", files.File("ca.pem"),
                                     "--sha0", ServerSha0Library()},
            "PORT ");
        const wxString address = wxString::Format(L"localhost:%d", process->Port());
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        options.Create();
        options.SetValue(L"thost", address);
        options.SetValue(L"bhost", address);
    }

    // The one account of the server: userName with password "secret";
    // fields: more JSON members of the account.
    void WriteAccount(const wxString& userName, const std::string& fields) const
    {
        Write("accounts.json", "{\"accounts\": [{\"user\": \"" + std::string(userName.utf8_str()) +
                                   "\", \"password\": \"secret\"" + (fields.empty() ? "" : ", " + fields) + "}]}");
    }

    // Writes a file of the state folder (accounts.json, config.json, ...).
    void Write(const std::string& name, const std::string& contents) const
    {
        std::filesystem::create_directories(std::filesystem::path(state + "/" + name).parent_path());
        root.WriteFile("server-state/" + name, contents);
    }
    std::string Read(const std::string& name) const { return root.ReadFile("server-state/" + name); }

    // One command on the server's standard input, waited for. A command
    // is told from an earlier one by its whole text.
    void Command(const std::string& command) const
    {
        process->Write(command + "\n");
        process->WaitForOutput("DONE " + command);
    }

    int Port() const { return process->Port(); }
    pid_t Pid() const { return process->Pid(); }
    // HTTP requests ("REQUEST") and data command lines ("LINE") the server
    // has seen.
    int Count(const std::string& kind) const
    {
        Command("sync " + std::to_string(++syncs));
        int count = 0;
        const std::string output = process->Output();
        for (size_t at = output.find(kind + " "); at != std::string::npos; at = output.find(kind + " ", at + 1))
            ++count;
        return count;
    }
    http_peers::SeenRequest WaitForRequest(int number) const { return http_peers::WaitForRequest(*process, number); }
    std::string Output() const { return process->Output(); }
    // Waits until the server has written text (false after its end).
    bool WaitForOutput(const std::string& text) const { return process->WaitForOutput(text); }
    // Waits until the server has written a whole line with start; rest
    // receives the line after it.
    bool WaitForLine(const std::string& start, std::string& rest) const { return process->WaitForLine(start, rest); }

private:
    const TestRoot& root;
    const std::string state;
    std::unique_ptr<tls_peers::PeerProcess> process;
    mutable int syncs = 0;
};

// A test machine with the TLS context, the private temporary folder and a
// reference server of its own. A failed test prints the server's output
// and the log.
class ReferenceServerTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        temp = std::make_unique<MachineTempFolder>(root);
        ASSERT_TRUE(temp->Ready());
        server = std::make_unique<ReferenceServer>(root);
    }

    void TearDown() override
    {
        if (HasFailure() && server)
            std::printf("server:\n%s\nlog:\n%s\n", server->Output().c_str(), LogText().c_str());
        server.reset();
        temp.reset();
        TlsTest::TearDown();
    }

    // The one account of the server: userName with password "secret";
    // fields: more JSON members of the account.
    void WriteAccountFor(const wxString& userName, const std::string& fields) const
    {
        server->WriteAccount(userName, fields);
    }
    // The account of "ann" qualified by the machine's partner id.
    void WriteAccount(const std::string& fields = "") const { WriteAccountFor(QualifyUsername(L"ann"), fields); }

    // Every connection to the servers goes through the proxy on loopback
    // port, with the options' proxy credentials: "ann" and password.
    void UseProxy(int port, const wxString& password = L"secret") const
    {
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        options.SetValue(L"proxytype", 1L);
        options.SetValue(L"proxy", wxString::Format(L"127.0.0.1:%d", port));
        options.SetValue(L"proxyauthtype", 2L);
        options.SetValue(L"proxyuser", L"ann");
        SetProxyPassword(password);
    }

    std::unique_ptr<MachineTempFolder> temp;
    std::unique_ptr<ReferenceServer> server;
};
