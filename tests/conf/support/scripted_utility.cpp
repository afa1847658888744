/*
 * Runs a test build as a child process and follows it through a log file. Start empties the log,
 * builds the child's environment and forks; the child appends lines, and WaitForLine polls for
 * them by reading the whole file again through Lines. The process id is the shared state: it is
 * above zero from a successful Start until WaitForExit or Kill has collected the child. Start
 * overwrites it, so an earlier run has to be ended first.
 */
#include "tests/conf/support/scripted_utility.h"

#include "platform/drives/drive_map.h"
#include "tests/support/programs.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr uid_t NobodyUser = 65534;
constexpr gid_t NobodyGroup = 65534;
constexpr auto PollInterval = std::chrono::milliseconds(20);

// A folder of nobody's own that nobody else may enter.
std::string NobodyFolder(const std::string& path)
{
    mkdir(path.c_str(), 0700);
    chown(path.c_str(), NobodyUser, NobodyGroup);
    return path;
}

bool IsReplaced(const std::string& entry, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        // The "=" is part of the comparison, so HOME matches "HOME=/root" but not "HOMEDRIVE=C:".
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return true;
    }
    return false;
}

} // namespace

ScriptedUtility::ScriptedUtility(const std::string& folder, const std::string& program)
    : folder(folder), program(program), logPath(folder + "/utility.log")
{
}

ScriptedUtility::~ScriptedUtility()
{
    Kill();
}

void ScriptedUtility::Start(const std::vector<std::string>& arguments, const std::vector<int>& answers,
                            bool asNobody, const std::vector<gid_t>& groups,
                            const std::string& login)
{
    std::ofstream(logPath, std::ios::trunc).close();
    // The child may run as nobody and must still be able to append to a log that the test's user
    // created.
    chmod(logPath.c_str(), 0666);

    std::string answerText;
    for (int answer : answers)
        answerText += (answerText.empty() ? "" : ",") + std::to_string(answer);
    std::vector<std::string> added{"VANTOR_TEST_LOG=" + logPath, "VANTOR_TEST_ANSWERS=" + answerText};
    if (!login.empty())
        added.push_back("VANTOR_TEST_LOGIN=" + login);
    if (asNobody) {
        added.push_back("HOME=" + NobodyFolder(folder + "/home-nobody"));
        added.push_back("XDG_RUNTIME_DIR=" + NobodyFolder(folder + "/run-nobody"));
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Inherited entries of these names are dropped because new ones are appended below; two
        // entries of one name would leave open which one the child reads. A child that keeps the
        // test's user inherits HOME and XDG_RUNTIME_DIR, as none are added for it.
        if (!IsReplaced(*entry, {"VANTOR_TEST_LOG", "VANTOR_TEST_ANSWERS", "VANTOR_TEST_LOGIN", "HOME",
                                 "XDG_RUNTIME_DIR"}) ||
            (!asNobody && IsReplaced(*entry, {"HOME", "XDG_RUNTIME_DIR"})))
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), added.begin(), added.end());

    // nobody runs a copy: the build folder may be closed to other users.
    const std::string brandingModule = program.substr(0, program.rfind('/') + 1) + "oem.dll";
    const std::string path =
        asNobody ? CopyProgramsForAnotherUser(GetMachineRoot() + "/programs", {program, brandingModule}) + "/" + program
                 : ProgramPath(program);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    process = fork();
    if (process == 0) {
        // setuid comes last, since nobody has no right to change groups. Exit codes 126 and 127
        // tell the caller of WaitForExit whether the change of user or the exec failed.
        if (asNobody &&
            (setgroups(groups.size(), groups.data()) != 0 || setgid(NobodyGroup) != 0 || setuid(NobodyUser) != 0))
            _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

std::vector<std::string> ScriptedUtility::Lines() const
{
    std::ifstream log(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

bool ScriptedUtility::WaitForLine(const std::string& line, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const std::string& logged : Lines()) {
            if (logged == line)
                return true;
        }
        // The log is read before the clock is checked, so a line already there counts even with a
        // limit of zero.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

std::optional<int> ScriptedUtility::WaitForExit(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (process > 0) {
        int status = 0;
        const pid_t ended = waitpid(process, &status, WNOHANG);
        if (ended == process || (ended < 0 && errno != EINTR)) {
            process = -1;
            // A child ended by a signal answers as in a shell: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(PollInterval);
    }
    return std::nullopt;
}

void ScriptedUtility::Kill()
{
    if (process <= 0)
        return;
    kill(process, SIGKILL);
    int status = 0;
    // Collects the killed child so that no zombie remains; a wait interrupted by a signal starts
    // again.
    while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    process = -1;
}
