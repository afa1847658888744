// The loopback reference server (tests/server/reference_server.py) for the
// server communication tests: started on a free port with a state folder
// of the test's own, the options "thost" and "bhost" pointed at it.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/temp/temp_files.h"
#include "tests/net/http_peers.h"
#include "tests/net/tls_peers.h"
#include "tests/support/test_root.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// The private temporary folder of the service below the machine's own
// "tmp" (TEMP pointed there for the test's lifetime).
class MachineTempFolder {
public:
    explicit MachineTempFolder(const TestRoot& root)
    {
        root.WriteFile("tmp/.keep", "");
        const char* temp = std::getenv("TEMP");
        hadTemp = temp != nullptr;
        savedTemp = temp ? temp : "";
        setenv("TEMP", "C:\\tmp", 1);
        ready = InitTempDirectory();
    }
    ~MachineTempFolder()
    {
        if (hadTemp)
            setenv("TEMP", savedTemp.c_str(), 1);
        else
            unsetenv("TEMP");
    }
    bool Ready() const { return ready; }

private:
    bool hadTemp = false;
    bool ready = false;
    std::string savedTemp;
};

class ReferenceServer {
public:
    // REQUIRES: the test's machine has its folders and settings key.
    explicit ReferenceServer(const TestRoot& root) : root(root), state(root.Posix("server-state"))
    {
        std::filesystem::create_directories(state);
        const tls_peers::Certificates& files = tls_peers::Certificates::Get();
        const std::string script =
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "server" / "reference_server.py").string();
        process = std::make_unique<tls_peers::PeerProcess>(
            std::vector<std::string>{"python3", script, "--state", state, "--cert", files.File("server.pem"),
                                     "--key", files.File("server.key"), "--ca", files.File("ca.pem")},
            "PORT ");
        const wxString address = wxString::Format(L"localhost:%d", process->Port());
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        options.Create();
        options.SetValue(L"thost", address);
        options.SetValue(L"bhost", address);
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
    // HTTP requests ("REQUEST") and data command lines ("LINE") the server
    // has seen.
    int Count(const std::string& kind) const
    {
        Command("sync " + std::to_string(++syncs));
        int count = 0;
        const std::string& output = process->Output();
        for (size_t at = output.find(kind + " "); at != std::string::npos; at = output.find(kind + " ", at + 1))
            ++count;
        return count;
    }
    http_peers::SeenRequest WaitForRequest(int number) const { return http_peers::WaitForRequest(*process, number); }
    const std::string& Output() const { return process->Output(); }
    // Waits until the server has written text (false after its end).
    bool WaitForOutput(const std::string& text) const { return process->WaitForOutput(text); }

private:
    const TestRoot& root;
    const std::string state;
    std::unique_ptr<tls_peers::PeerProcess> process;
    mutable int syncs = 0;
};
