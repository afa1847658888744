// Real peers for the socket client tests: a test certificate authority with
// server and client certificates made by the openssl command (once for a
// run of the tests), and server processes on loopback (openssl s_server, and
// tls_test_server.py for byte-wise and silent peers).
#pragma once

#include "runtime/threads/mutex.h"
#include "tests/support/programs.h"
#include "tests/support/test_sources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tls_peers {

// Runs a tool found on PATH; its output goes to the file output.
inline int RunTool(const std::vector<std::string>& arguments, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t process = -1;
    const int spawned = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The certificates of the tests: the authority ca.pem; server.pem for
// localhost, expired.pem, future.pem (not yet valid) and other.pem (for
// another host name); client.pem; each with its .key; and rsa.key, a key of
// another kind than the certificates'.
class Certificates {
public:
    static const Certificates& Get()
    {
        static const Certificates certificates;
        return certificates;
    }

    std::string File(const std::string& name) const { return folder + "/" + name; }
    std::string Read(const std::string& name) const
    {
        std::ifstream file(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Runs openssl; false when it failed.
    bool OpenSsl(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "openssl");
        return RunTool(arguments, File("openssl.log")) == 0;
    }

private:
    // Made once beside the test program and shared by the test processes
    // of a run, which take turns under a lock; made again after a day, as
    // the certificates last 30 days. The marker "complete" is written last.
    Certificates() : folder(ProgramPath("net-test-certificates"))
    {
        const int lock = open((folder + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock the test certificates");
        std::error_code error;
        const auto made = std::filesystem::last_write_time(File("complete"), error);
        if (error || std::filesystem::file_time_type::clock::now() - made > std::chrono::hours(24)) {
            std::filesystem::remove_all(folder, error);
            std::filesystem::create_directory(folder);
            Make();
            std::ofstream(File("complete"));
        }
        close(lock);
    }

    void Make() const
    {
        std::ofstream(File("ca.cnf")) << ConfigText(folder);
        std::ofstream(File("index.txt"));
        std::ofstream(File("serial")) << "1000\n";
        std::filesystem::create_directory(File("issued"));
        const bool made = OpenSsl({"req", "-x509", "-config", File("ca.cnf"), "-extensions", "authority", "-newkey",
                                   "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", File("ca.key"),
                                   "-out", File("ca.pem"), "-subj", "/CN=Vantor Test CA", "-days", "3650"}) &&
                          Issue("server", "localhost", "", "") && Issue("other", "other.invalid", "", "") &&
                          Issue("expired", "localhost", "20200101000000Z", "20200102000000Z") &&
                          Issue("future", "localhost", "20991231000000Z", "21000101000000Z") &&
                          Issue("client", "vantor client", "", "") &&
                          OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                                   File("rsa.key")});
        if (!made)
            throw std::runtime_error("openssl could not make the test certificates: " + Read("openssl.log"));
    }

    static std::string ConfigText(const std::string& folder)
    {
        return "[req]\n"
               "distinguished_name = name\n"
               "[name]\n"
               "[authority]\n"
               "basicConstraints = critical,CA:TRUE\n"
               "keyUsage = critical,keyCertSign,cRLSign\n"
               "subjectKeyIdentifier = hash\n"
               "[ca]\n"
               "default_ca = test_ca\n"
               "[test_ca]\n"
               "database = " + folder + "/index.txt\n"
               "new_certs_dir = " + folder + "/issued\n"
               "serial = " + folder + "/serial\n"
               "default_md = sha256\n"
               "policy = any_name\n"
               "copy_extensions = copy\n"
               "unique_subject = no\n"
               "x509_extensions = leaf\n"
               "[any_name]\n"
               "commonName = supplied\n"
               "[leaf]\n"
               "basicConstraints = CA:FALSE\n"
               "subjectKeyIdentifier = hash\n"
               "authorityKeyIdentifier = keyid\n";
    }

    // A certificate and unencrypted key name.pem and name.key for the common
    // name (also its DNS name unless it has a blank), valid from start to
    // end (both empty: from a day ago for 30 days).
    bool Issue(const std::string& name, const std::string& commonName, const std::string& start,
               const std::string& end) const
    {
        std::vector<std::string> request{"req", "-new", "-config", File("ca.cnf"), "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:P-256", "-nodes", "-keyout", File(name + ".key"),
                                         "-out", File(name + ".csr"), "-subj", "/CN=" + commonName};
        if (commonName.find(' ') == std::string::npos) {
            request.push_back("-addext");
            request.push_back("subjectAltName=DNS:" + commonName);
        }
        std::vector<std::string> issue{"ca", "-batch", "-notext", "-config", File("ca.cnf"), "-cert", File("ca.pem"),
                                       "-keyfile", File("ca.key"), "-in", File(name + ".csr"), "-out",
                                       File(name + ".pem")};
        if (start.empty()) {
            issue.insert(issue.end(), {"-days", "30"});
        } else {
            issue.insert(issue.end(), {"-startdate", start, "-enddate", end});
        }
        return OpenSsl(request) && OpenSsl(issue);
    }

    std::string folder;
};

// A server process that announces its port on its standard output, killed
// when the object ends. Its standard input stays open for the test to feed.
// Its output is read as it comes, on a thread of the object's: a server
// that logs a line per request would otherwise stop on a full pipe in a
// run of a million files.
class PeerProcess {
public:
    // portPrefix: the text before the port on the announcing line
    // ("ACCEPT 127.0.0.1:" for s_server, "PORT " for the script).
    PeerProcess(const std::vector<std::string>& arguments, const std::string& portPrefix)
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const int spawned = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toPeer = input[1];
        fromPeer = output[0];
        if (spawned != 0)
            process = -1;
        stopReading = spawned == 0 ? eventfd(0, EFD_CLOEXEC) : -1;
        if (stopReading < 0) {
            End();
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        reader = std::thread([this] { ReadUntilEnd(); });
        std::string announced;
        if (!WaitForLine(portPrefix, announced)) {
            const std::string text = Output();
            End();
            throw std::runtime_error(arguments[0] + " did not announce a port: " + text);
        }
        port = std::atoi(announced.c_str());
    }

    ~PeerProcess() { End(); }

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int Port() const { return port; }
    pid_t Pid() const { return process; }

    void Write(const std::string& text) const
    {
        ASSERT_EQ(write(toPeer, text.data(), text.size()), ssize_t(text.size()));
    }

    // Waits until the peer's output holds text; false when the peer ended
    // or stayed silent for 20 s first.
    bool WaitForOutput(const std::string& text)
    {
        MutexLock lock(mutex);
        return WaitFor(lock, [&]() REQUIRES(mutex) { return seen.find(text) != std::string::npos; });
    }

    // Waits until the peer's output holds a whole line with start, whose
    // rest (a count, say) may come later than start itself; rest receives
    // the line after start, without its end. False as above.
    bool WaitForLine(const std::string& start, std::string& rest)
    {
        MutexLock lock(mutex);
        return WaitFor(lock, [&]() REQUIRES(mutex) {
            const std::size_t at = seen.find(start);
            const std::size_t end = at == std::string::npos ? at : seen.find('\n', at);
            if (end == std::string::npos)
                return false;
            rest = seen.substr(at + start.size(), end - at - start.size());
            return true;
        });
    }

    // What the peer printed so far.
    std::string Output() const
    {
        MutexLock lock(mutex);
        return seen;
    }

private:
    template <typename Found>
    bool WaitFor(MutexLock& lock, Found found) REQUIRES(mutex)
    {
        for (;;) {
            if (found())
                return true;
            if (ended)
                return false;
            const std::size_t before = seen.size();
            if (!changed.wait_for(lock, std::chrono::seconds(20),
                                  [&]() REQUIRES(mutex) { return ended || seen.size() != before; }))
                return false;
        }
    }

    void ReadUntilEnd()
    {
        pollfd entries[] = {{fromPeer, POLLIN, 0}, {stopReading, POLLIN, 0}};
        char buffer[4096];
        ssize_t got = 0;
        for (;;) {
            if (poll(entries, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (entries[1].revents != 0)
                break;
            got = read(fromPeer, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            MutexLock lock(mutex);
            seen.append(buffer, std::size_t(got));
            changed.notify_all();
        }
        MutexLock lock(mutex);
        ended = true;
        changed.notify_all();
    }

    void End()
    {
        if (process > 0) {
            kill(process, SIGTERM);
            while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        // Processes the peer started may hold its output open a while.
        if (reader.joinable()) {
            const std::uint64_t one = 1;
            if (write(stopReading, &one, sizeof one) != ssize_t(sizeof one))
                std::abort();
            reader.join();
        }
        Close();
    }

    void Close()
    {
        for (int descriptor : {toPeer, fromPeer, stopReading})
            if (descriptor >= 0)
                close(descriptor);
    }

    pid_t process = -1;
    int toPeer = -1;
    int fromPeer = -1;
    int stopReading = -1;
    int port = 0;
    std::thread reader;
    mutable Mutex mutex;
    std::condition_variable_any changed;
    std::string seen GUARDED_BY(mutex);
    bool ended GUARDED_BY(mutex) = false;
};

// openssl s_server with certificate name.pem, requiring a client
// certificate of the test authority. What it receives shows in its output;
// what the test writes to it goes to the client.
inline std::vector<std::string> OpenSslServer(const std::string& name)
{
    const Certificates& files = Certificates::Get();
    return {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert", files.File(name + ".pem"),
            "-key", files.File(name + ".key"), "-CAfile", files.File("ca.pem"), "-Verify", "1"};
}

// tls_test_server.py serving mode ("bytewise", "close" or "silent") with
// text, as the server "localhost" of the test authority.
inline std::vector<std::string> ScriptServer(const std::string& mode, const std::string& text = "")
{
    const Certificates& files = Certificates::Get();
    const std::string script = TestSourcePath("net/tls_test_server.py");
    return {"python3", script, mode, "--text", text, "--cert", files.File("server.pem"), "--key",
            files.File("server.key"), "--ca", files.File("ca.pem")};
}

} // namespace tls_peers
