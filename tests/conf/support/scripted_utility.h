// The configuration utility's test build (scripted_vantorconf, beside the
// test program) run as a process of its own on the test's X server and
// machine root, optionally as the unprivileged user nobody. The build
// answers its prompts from a script and writes what it shows into a log,
// one line each (scripted_vantorconf.cpp):
//   "message <caption>|<text>", "dialog <class>|<title>", "wizard <title>",
//   "shown <class>", "page <number>".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ScriptedUtility {
public:
    // folder: where the log and, for nobody, a home and a runtime folder go;
    // program: the scripted build beside the test program.
    explicit ScriptedUtility(const std::string& folder, const std::string& program = "scripted_vantorconf");
    // Kills the process if it still runs.
    ~ScriptedUtility();
    ScriptedUtility(const ScriptedUtility&) = delete;
    ScriptedUtility& operator=(const ScriptedUtility&) = delete;

    // answers: modal results in order (5100 OK, 5101 Cancel, 5103 Yes, ...);
    // answers: modal results in order (5100 OK, 5101 Cancel, 5103 Yes, ...);
    // groups: nobody's supplementary groups; login: "user|password" for
    // every log-in dialog, or none.
    void Start(const std::vector<std::string>& arguments, const std::vector<int>& answers = {},
               bool asNobody = false, const std::vector<gid_t>& groups = {}, const std::string& login = {});
    pid_t GetProcessId() const { return process; }

    std::vector<std::string> Lines() const;
    // Waits until line has been logged; false at the time limit.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // The exit code once the process has ended; none at the time limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    void Kill();

private:
    std::string folder;
    std::string program;
    std::string logPath;
    pid_t process = -1;
};
