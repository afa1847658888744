// The service as a real process for the system tests: the host program of
// the build started on a test machine of its own (console mode by default),
// its log, and clients of its pipe, as root or as the user nobody.
#pragma once

#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/pipe_name.h"
#include "tests/net/api_reference_server.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/crash_dump_reader.h"
#include "tests/support/programs.h"
#include "tests/support/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

class ServiceTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        // Agent control logs at info level.
        SetOption(L"loglevel", 7);
        // No server: requests fail at once on loopback, and nothing leaves
        // the machine.
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.SetValue(L"thost", L"localhost:1"));
        ASSERT_TRUE(options.SetValue(L"bhost", L"localhost:1"));
        root.WriteFile("tmp/.keep", "");
        temp = std::make_unique<ScopedEnvironmentVariable>("TEMP", "C:\\tmp");
    }

    void TearDown() override
    {
        if (service > 0) {
            kill(service, SIGKILL);
            WaitProgram(service, errorPipe);
        }
        if (HasFailure()) {
            std::printf("log:\n%s\n", Log().c_str());
            PrintCrashDumps();
        }
        temp.reset();
        MachineTest::TearDown();
    }

    std::string Log() const { return root.ReadFile("var/lib/vantor/vantor.log"); }

    void PrintCrashDumps() const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root.Posix("var/lib/vantor"), error))
            if (entry.path().extension() == ".dmp")
                std::printf("%s", DescribeCrashDump(entry.path().string()).c_str());
    }

    // How often the log holds text.
    size_t LogCount(const std::string& text) const
    {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // Waits up to 60 s for the log to hold text.
    bool WaitForLog(const std::string& text) const
    {
        for (int waited = 0; waited < 6000; ++waited) {
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void StartService(const std::vector<std::string>& arguments = {"/d"})
    {
        service = StartProgram(serviceProgram, arguments, &errorPipe);
        ASSERT_GT(service, 0);
    }

    // Sends signal and waits for the service's end; its exit code.
    int StopService(int signal = SIGINT)
    {
        kill(service, signal);
        const ProgramResult result = WaitProgram(service, errorPipe);
        service = -1;
        EXPECT_TRUE(result.exited) << result.errorOutput;
        return result.exitCode;
    }

    // A client connected as the user and groups given (the socket keeps
    // the credentials it was connected with), once the service listens;
    // its status snapshot is read. Null when the service ended first.
    std::unique_ptr<ServiceClient> Connect(uid_t user = 0, gid_t group = 0, const std::vector<gid_t>& groups = {})
    {
        std::vector<gid_t> ownGroups(size_t(getgroups(0, nullptr)));
        getgroups(int(ownGroups.size()), ownGroups.data());
        std::unique_ptr<ServiceClient> client;
        for (int tries = 0; !client && tries < 6000; ++tries) {
            if (waitpid(service, nullptr, WNOHANG) == service) {
                service = -1;
                return nullptr;
            }
            EXPECT_EQ(setgroups(groups.size(), groups.data()), 0);
            EXPECT_EQ(setegid(group), 0);
            EXPECT_EQ(seteuid(user), 0);
            client = ServiceClient::Open();
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
            EXPECT_EQ(setgroups(ownGroups.size(), ownGroups.data()), 0);
            if (!client)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!client)
            return nullptr;
        const std::unique_ptr<PipeMessageBase> snapshot = client->Read();
        EXPECT_TRUE(snapshot && snapshot->kind == PipeMessageKind::State);
        return client;
    }

    // The host program StartService starts: the build's, or a copy
    // (CopyProgramsForAnotherUser) where another user loads what the
    // service finds beside it.
    std::string serviceProgram = "vantorbackup";
    pid_t service = -1;
    int errorPipe = -1;

private:
    std::unique_ptr<ScopedEnvironmentVariable> temp;
};
