#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool IsUnitCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L':' ||
           c == L'_' || c == L'.' || c == L'-' || c == L'@';
}

bool UnitName(const std::wstring& name, std::string& unit)
{
    // A leading "-" would reach systemctl as an option.
    if (name.empty() || name[0] == L'-' || name.size() > 255) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    for (wchar_t c : name) {
        if (!IsUnitCharacter(c)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    unit = ToUtf8(name);
    if (name.find(L'.') == std::wstring::npos)
        unit += ".service";
    return true;
}

class SystemctlServiceTable : public ServiceTable {
public:
    explicit SystemctlServiceTable(std::string program) : program(std::move(program)) {}

    bool QueryState(const std::wstring& name, DWORD& state) override
    {
        std::string unit;
        std::string output;
        if (!UnitName(name, unit) ||
            !Run({"show", "--property=LoadState", "--property=ActiveState", "--", unit}, &output))
            return false;
        const std::string loadState = Property(output, "LoadState");
        const std::string activeState = Property(output, "ActiveState");
        if (activeState == "active" || activeState == "reloading" || activeState == "refreshing")
            state = SERVICE_RUNNING;
        else if (activeState == "activating")
            state = SERVICE_START_PENDING;
        else if (activeState == "deactivating")
            state = SERVICE_STOP_PENDING;
        else
            state = SERVICE_STOPPED;
        if (loadState.empty() || (loadState == "not-found" && state == SERVICE_STOPPED)) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return false;
        }
        return true;
    }

    bool RequestStop(const std::wstring& name) override
    {
        std::string unit;
        return UnitName(name, unit) && Run({"stop", "--no-block", "--", unit}, nullptr);
    }

    bool RequestStart(const std::wstring& name) override
    {
        std::string unit;
        return UnitName(name, unit) && Run({"start", "--no-block", "--", unit}, nullptr);
    }

private:
    static std::string Property(const std::string& output, const std::string& name)
    {
        const std::string prefix = name + "=";
        size_t start = 0;
        while (start < output.size()) {
            const size_t end = std::min(output.find('\n', start), output.size());
            if (output.compare(start, prefix.size(), prefix) == 0)
                return output.substr(start + prefix.size(), end - start - prefix.size());
            start = end + 1;
        }
        return std::string();
    }

    // Starts systemctl with the arguments, without a shell, and waits for it;
    // its standard output goes to output when given.
    bool Run(const std::vector<std::string>& arguments, std::string* output)
    {
        int pipeEnds[2] = {-1, -1};
        if (output && pipe2(pipeEnds, O_CLOEXEC) != 0)
            return FailWithErrno();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (output)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        const int spawnError = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (output) {
            close(pipeEnds[1]);
            if (spawnError == 0)
                ReadAll(pipeEnds[0], *output);
            close(pipeEnds[0]);
        }
        if (spawnError != 0) {
            SetLastError(ErrorFromErrno(spawnError));
            return false;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return FailWithErrno();
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            SetLastError(ERROR_SERVICE_SPECIFIC_ERROR);
            return false;
        }
        return true;
    }

    static void ReadAll(int descriptor, std::string& text)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(descriptor, buffer, sizeof buffer);
            if (count > 0)
                text.append(buffer, static_cast<size_t>(count));
            else if (count == 0 || errno != EINTR)
                return;
        }
    }

    const std::string program;
};

} // namespace

std::shared_ptr<ServiceTable> MakeSystemctlServiceTable(const std::string& programPath)
{
    return std::make_shared<SystemctlServiceTable>(programPath);
}
