// A test machine for the server communication: folders installed, the log
// file open, and the test authority's CA certificates, client certificate
// and client key placed in the Config folder.
#pragma once

#include "net/net.h"
#include "runtime/log/log.h"
#include "tests/net/tls_peers.h"
#include "tests/runtime/machine_fixture.h"

#include <sys/stat.h>

class NetTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
    }

    void TearDown() override
    {
        CleanUpSsl();
        CloseLogFile();
        MachineTest::TearDown();
    }

    std::string LogText() const { return root.ReadFile("var/lib/vantor/vantor.log"); }

    // Writes name into the Config folder with mode.
    void WriteConfigFile(const std::string& name, const std::string& contents, mode_t mode = 0644) const
    {
        root.WriteFile("etc/vantor/" + name, contents);
        ASSERT_EQ(chmod(root.Posix("etc/vantor/" + name).c_str(), mode), 0);
    }

    void InstallCredentials() const
    {
        const tls_peers::Certificates& files = tls_peers::Certificates::Get();
        WriteConfigFile("ca.pem", files.Read("ca.pem"));
        WriteConfigFile("client.pem", files.Read("client.pem"));
        WriteConfigFile("client.key", files.Read("client.key"), 0600);
    }
};

// The machine with the network and its TLS context started.
class TlsTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        InstallCredentials();
        ASSERT_TRUE(InitializeNetwork());
        ASSERT_EQ(GetSslContextState(), SslContextReady) << LogText();
    }
};
