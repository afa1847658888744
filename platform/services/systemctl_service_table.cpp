/*
 * Implements a service table by running the systemctl program once per request. A Windows service
 * name is first checked and turned into a unit name; the request then becomes an argument list for
 * Run, and QueryState reads the answer from the program's printed properties. Configuration calls
 * are not overridden and keep the base class's failure.
 */
#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"

#include "platform/system/run_program.h"

#include <vector>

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
    // "Spooler" becomes "Spooler.service", while a name with a dot, such as "backup.timer", is
    // taken as a full unit name.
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
        // systemctl show succeeds for unknown units too, so existence is read from LoadState. A
        // unit whose file is gone but which is still active has "not-found" with SERVICE_RUNNING
        // and counts as known.
        if (loadState.empty() || (loadState == "not-found" && state == SERVICE_STOPPED)) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return false;
        }
        return true;
    }

    bool RequestStop(const std::wstring& name) override
    {
        std::string unit;
        // With --no-block systemctl queues the job and returns without waiting for the unit to
        // stop.
        return UnitName(name, unit) && Run({"stop", "--no-block", "--", unit}, nullptr);
    }

    bool RequestStart(const std::wstring& name) override
    {
        std::string unit;
        return UnitName(name, unit) && Run({"start", "--no-block", "--", unit}, nullptr);
    }

private:
    // Finds a "name=value" line and returns its value, or an empty string. In
    // "LoadState=loaded\nActiveState=active", ActiveState starts at 17 and its prefix is 12 long,
    // so the value is the 6 characters from 29.
    static std::string Property(const std::string& output, const std::string& name)
    {
        const std::string prefix = name + "=";
        size_t start = 0;
        while (start < output.size()) {
            // The last line may lack a newline; find then gives npos, and min turns that into the
            // end of the output.
            const size_t end = std::min(output.find('\n', start), output.size());
            if (output.compare(start, prefix.size(), prefix) == 0)
                return output.substr(start + prefix.size(), end - start - prefix.size());
            start = end + 1;
        }
        return std::string();
    }

    // Starts systemctl with the arguments and waits for it; its standard
    // output goes to output when given.
    bool Run(const std::vector<std::string>& arguments, std::string* output)
    {
        return RunProgram(program, arguments, output);
    }

    const std::string program;
};

} // namespace

std::shared_ptr<ServiceTable> MakeSystemctlServiceTable(const std::string& programPath)
{
    return std::make_shared<SystemctlServiceTable>(programPath);
}
