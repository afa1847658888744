// Real HTTP proxies on loopback for the tunnel and proxy authentication
// tests: tinyproxy (Basic authentication) and squid (Digest through
// digest_file_auth, NTLM through ntlm_fake_auth, which takes any user),
// each started as a child with a configuration of its own in a temporary
// folder and stopped when the object ends.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace proxy_peers {

// A loopback port nothing listens on at the moment.
inline int FreePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

inline bool Accepts(int port)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

class ProxyProcess {
public:
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    ~ProxyProcess()
    {
        if (process > 0) {
            kill(process, SIGTERM);
            waitpid(process, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    int Port() const { return port; }
    bool Running() const { return running; }
    // What the proxy wrote to its output and log file.
    std::string Output() const { return Read(folder + "/output.log") + Read(folder + "/cache.log"); }

    // tinyproxy asking for Basic credentials user and password.
    static std::unique_ptr<ProxyProcess> Tinyproxy(const std::string& user, const std::string& password)
    {
        auto proxy = std::unique_ptr<ProxyProcess>(new ProxyProcess);
        proxy->Write("tinyproxy.conf", "Port " + std::to_string(proxy->port) +
                                           "\nListen 127.0.0.1\nTimeout 60\nMaxClients 10\nAllow 127.0.0.1\n"
                                           "DisableViaHeader Yes\nBasicAuth " +
                                           user + " " + password + "\n");
        proxy->Start({"tinyproxy", "-d", "-c", proxy->folder + "/tinyproxy.conf"});
        return proxy;
    }

    // squid asking for "digest" or "ntlm" credentials; Digest knows user
    // with password.
    static std::unique_ptr<ProxyProcess> Squid(const std::string& scheme, const std::string& user = "",
                                               const std::string& password = "")
    {
        auto proxy = std::unique_ptr<ProxyProcess>(new ProxyProcess);
        const std::string& folder = proxy->folder;
        std::string config = "http_port 127.0.0.1:" + std::to_string(proxy->port) + "\npid_filename " + folder +
                             "/squid.pid\ncache_log " + folder + "/cache.log\naccess_log none\ncache deny all\n"
                             "cache_mem 8 MB\ncoredump_dir " + folder + "\nshutdown_lifetime 0 seconds\n";
        if (scheme == "digest") {
            proxy->Write("digest_passwd", user + ":" + password + "\n");
            config += "auth_param digest program /usr/lib/squid/digest_file_auth " + folder +
                      "/digest_passwd\nauth_param digest realm vantor-test\nauth_param digest children 2\n";
        } else {
            config += "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2\n";
        }
        config += "acl authenticated proxy_auth REQUIRED\nhttp_access allow authenticated\nhttp_access deny all\n";
        proxy->Write("squid.conf", config);
        proxy->Start({"squid", "-N", "-f", folder + "/squid.conf"});
        return proxy;
    }

private:
    ProxyProcess() : port(FreePort())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-proxy-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
        // squid started by root works as its own user.
        chmod(folder.c_str(), 0777);
    }

    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder + "/" + name) << text;
        chmod((folder + "/" + name).c_str(), 0644);
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    void Start(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = folder + "/output.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const int spawned = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            process = -1;
            return;
        }
        for (int round = 0; round < 600 && !running; ++round) {
            if (waitpid(process, nullptr, WNOHANG) == process) {
                process = -1;
                return;
            }
            running = Accepts(port);
            if (!running)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string folder;
    int port;
    pid_t process = -1;
    bool running = false;
};

} // namespace proxy_peers
