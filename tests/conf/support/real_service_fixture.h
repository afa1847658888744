// The configuration utility's test machine with the service as it ships:
// the host program of the build in console mode, the reference server as
// the backup servers with an account "ann" (password "secret"), and the
// client certificates the service presents to it. A failed test prints
// the service's log and the server's output.
#pragma once

#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/net/api_reference_server.h"
#include "tests/support/programs.h"
#include "tests/support/service_client.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

class RealServiceTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        root.WriteFile("tmp/.keep", "");
        temp = std::make_unique<ScopedEnvironmentVariable>("TEMP", "C:\\tmp");
        InstallClientCredentials(root);
        server = std::make_unique<ReferenceServer>(root);
        server->WriteAccount(QualifyUsername(L"ann"), "\"quota\": 1000, \"used\": 10, \"encryption\": \"0\"");
    }

    void TearDown() override
    {
        if (service > 0) {
            kill(service, SIGKILL);
            WaitProgram(service, errorPipe);
        }
        // A server that failed to start left no server to ask.
        if (HasFailure())
            std::printf("service log:\n%s\nserver:\n%s\n", root.ReadFile("var/lib/vantor/vantor.log").c_str(),
                        server ? server->Output().c_str() : "(not started)");
        server.reset();
        temp.reset();
        ConfTest::TearDown();
    }

    // The service host of the build (or program, a copy), once it serves
    // its pipe.
    void StartService(const std::string& program = ProgramPath("../vantorbackup"))
    {
        service = StartProgram(program, {"/d"}, &errorPipe);
        ASSERT_GT(service, 0);
        ASSERT_TRUE(Connect()) << "the service does not serve its pipe";
    }

    // A client of the service's pipe (tried for up to a minute), its status
    // snapshot read; null when none connects.
    static std::unique_ptr<ServiceClient> Connect()
    {
        std::unique_ptr<ServiceClient> client;
        for (int tries = 0; !client && tries < 6000; ++tries) {
            client = ServiceClient::Open();
            if (!client)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!client)
            return nullptr;
        return client->Read() ? std::move(client) : nullptr;
    }

    std::unique_ptr<ReferenceServer> server;
    pid_t service = -1;
    int errorPipe = -1;

private:
    std::unique_ptr<ScopedEnvironmentVariable> temp;
};
