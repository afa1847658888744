#include "tests/support/systemd_stand_in.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// Starts a program with its standard output on a pipe; the pipe's reading
// end in output.
pid_t StartWithOutput(const std::string& program, const std::vector<std::string>& arguments, int& output)
{
    // The argument list is built before the fork, so the child allocates nothing. Its pointers
    // lead into program and arguments, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int ends[2];
    // Both ends close at exec; dup2 leaves the flag off the copy, so the program keeps just its
    // standard output.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t process = fork();
    if (process == 0) {
        dup2(ends[1], STDOUT_FILENO);
        execvp(program.c_str(), argv.data());
        // Reached when the program could not be run. The parent still gets a process number and
        // learns of it from a pipe that ends without a line.
        _exit(127);
    }
    // While the parent held this writing end, FirstLine would see no end of file when the child
    // dies.
    close(ends[1]);
    output = ends[0];
    return process;
}

// The first line the program writes, waiting at most limit.
std::string FirstLine(int output, std::chrono::milliseconds limit)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
        // The time left is worked out anew each round, so output in small pieces cannot stretch
        // the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{output, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, int(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    // The pipe serves for one line; what the program writes later has no reader. Without a
    // newline, what came before the limit or the end is returned, possibly nothing.
    close(output);
    return text.substr(0, text.find('\n'));
}

// Asks the process to end and waits until it has. The number is reset to -1, so a second call, or
// one for a process that never started, does nothing.
void Stop(pid_t& process)
{
    if (process <= 0)
        return;
    kill(process, SIGTERM);
    while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
    }
    process = -1;
}

} // namespace

SystemdStandIn::SystemdStandIn(const Options& options)
{
    running = Start(options);
}

SystemdStandIn::~SystemdStandIn()
{
    Stop(standIn);
    Stop(bus);
    busVariable.reset();
    if (!folder.empty()) {
        // The folder must be empty for rmdir. After a start that failed midway some of these files
        // are missing, and unlink passes over them.
        for (const char* name : {"/bus.conf", "/socket", "/calls"})
            unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
}

bool SystemdStandIn::Start(const Options& options)
{
    char pattern[] = "/tmp/vantor-systemd-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    folder = pattern;
    // Open to every user: tests call the bus as nobody too.
    chmod(folder.c_str(), 0755);
    std::ofstream(folder + "/bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                           "<busconfig>\n"
                                           "  <listen>unix:path=" + folder + "/socket</listen>\n"
                                           "  <auth>EXTERNAL</auth>\n"
                                           "  <policy context=\"default\">\n"
                                           "    <allow user=\"*\"/>\n"
                                           "    <allow own=\"*\"/>\n"
                                           "    <allow send_destination=\"*\"/>\n"
                                           "    <allow receive_sender=\"*\"/>\n"
                                           "  </policy>\n"
                                           "</busconfig>\n";
    int output = -1;
    bus = StartWithOutput("dbus-daemon", {"--config-file=" + folder + "/bus.conf", "--nofork", "--nopidfile",
                                          "--print-address=1"}, output);
    if (bus <= 0)
        return false;
    address = FirstLine(output, std::chrono::seconds(20));
    if (address.empty()) {
        fprintf(stderr, "the private bus did not start\n");
        return false;
    }
    std::vector<std::string> arguments{"--address", address, "--record", folder + "/calls"};
    for (const std::string& unitFolder : options.unitFolders) {
        arguments.push_back("--units");
        arguments.push_back(unitFolder);
    }
    if (options.allowedGroup) {
        arguments.push_back("--allow-group");
        arguments.push_back(std::to_string(*options.allowedGroup));
    }
    arguments.push_back("--stop-delay-ms");
    arguments.push_back(std::to_string(options.stopDelayMilliseconds));
    standIn = StartWithOutput(SYSTEMD_STAND_IN_PROGRAM, arguments, output);
    if (standIn <= 0 || FirstLine(output, std::chrono::seconds(20)) != "ready") {
        fprintf(stderr, "the systemd stand-in did not start\n");
        return false;
    }
    busVariable = std::make_unique<ScopedEnvironmentVariable>("DBUS_SYSTEM_BUS_ADDRESS", address);
    return true;
}

// Reads the file afresh at each call; before the first recorded call there is no file and the list
// is empty.
std::vector<std::string> SystemdStandIn::Calls() const
{
    std::ifstream file(folder + "/calls");
    std::vector<std::string> calls;
    for (std::string line; std::getline(file, line);)
        calls.push_back(line);
    return calls;
}

// Opens a connection of its own to the private bus, closed before returning. Each step runs if
// those before it succeeded, so result holds the first failure.
bool SystemdStandIn::SetActiveState(const std::string& unit, const std::string& state) const
{
    sd_bus* connection = nullptr;
    int result = sd_bus_new(&connection);
    if (result >= 0)
        result = sd_bus_set_address(connection, address.c_str());
    if (result >= 0)
        result = sd_bus_set_bus_client(connection, 1);
    if (result >= 0)
        result = sd_bus_start(connection);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (result >= 0)
        result = sd_bus_call_method(connection, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                    "net.vantor.test.SystemdStandIn", "SetActiveState", &error, nullptr, "ss",
                                    unit.c_str(), state.c_str());
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(connection);
    return result >= 0;
}
