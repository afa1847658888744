#include "platform/base/last_error.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"
#include "platform/services/systemd_manager.h"

namespace {

// Opens a connection per request: a table is shared between threads and a
// connection is not, and requests are rare.
class SystemdServiceTable : public ServiceTable {
public:
    bool QueryState(const std::wstring& name, DWORD& state) override
    {
        std::string unit;
        UnitStatus status;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !manager.GetUnitStatus(unit, status))
            return false;
        state = ServiceStateOfUnit(status.activeState);
        if (status.loadState == "not-found" && state == SERVICE_STOPPED) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return false;
        }
        return true;
    }

    bool RequestStop(const std::wstring& name) override
    {
        std::string unit;
        SystemdManager manager;
        return SystemdManager::UnitName(name, unit) && manager.StopUnit(unit);
    }

    bool RequestStart(const std::wstring& name) override
    {
        std::string unit;
        SystemdManager manager;
        return SystemdManager::UnitName(name, unit) && manager.StartUnit(unit);
    }
};

} // namespace

std::shared_ptr<ServiceTable> MakeSystemdServiceTable()
{
    return std::make_shared<SystemdServiceTable>();
}
