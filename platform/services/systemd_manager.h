// A client of systemd's manager (org.freedesktop.systemd1) over D-Bus: the
// one way the service-control calls, the status program and the installer
// helper reach the machine's services. It links no toolkit.
//
// The bus is the system bus, which sd-bus finds through
// DBUS_SYSTEM_BUS_ADDRESS when that is set (the tests' private bus), else
// at its usual socket. Calls never ask for interactive authorization: a
// caller that polkit would have to ask is refused with ERROR_ACCESS_DENIED.
// Changes to units are asked of the manager, which decides from the
// caller's credentials; nothing here checks them first.
//
// Errors are Windows codes in the last error: ERROR_SERVICE_DOES_NOT_EXIST
// for a unit or unit file the manager does not know, ERROR_ACCESS_DENIED
// for a refused caller, ERROR_SERVICE_DISABLED for a masked unit asked to
// start, ERROR_SERVICE_SPECIFIC_ERROR for any other refusal of the manager,
// and the error of the connection when there is no bus.
//
// Thread-safety: one object per thread; each holds its own connection,
// opened on first use.
#pragma once

#include "platform/base/win_types.h"
#include "platform/services/service_control.h"

#include <string>
#include <vector>

// What the manager knows of a loaded unit.
struct UnitStatus {
    std::string loadState;   // "loaded", "not-found", "masked", ...
    std::string activeState; // "active", "inactive", "activating", ...
    std::string fragmentPath; // its unit file; empty when it has none
    std::vector<std::string> dropInPaths;
};

class SystemdManager {
public:
    SystemdManager();
    ~SystemdManager();
    SystemdManager(const SystemdManager&) = delete;
    SystemdManager& operator=(const SystemdManager&) = delete;

    // The unit of a Windows service name: "<name>.service" when it holds
    // no ".", else the name itself. False with ERROR_INVALID_NAME for a name
    // no unit can have (empty, longer than 255, beginning with "-", or
    // holding anything but letters, digits and ":_.-@"), so that no such
    // name reaches the manager.
    static bool UnitName(const std::wstring& serviceName, std::string& unit);

    // Queue the unit's start or stop in mode "replace" and return without
    // waiting for the job.
    bool StartUnit(const std::string& unit);
    bool StopUnit(const std::string& unit);

    // Loads the unit as the manager sees it since its last reload; a unit
    // without a file answers with loadState "not-found".
    bool GetUnitStatus(const std::string& unit, UnitStatus& status);

    // The state of the unit's file on disk: "enabled", "disabled", "masked",
    // "static", ...; ERROR_SERVICE_DOES_NOT_EXIST when there is no file.
    bool GetUnitFileState(const std::string& unit, std::string& state);

    // Rereads every unit file.
    bool Reload();

    // Persistent (not runtime) changes of the unit files' links.
    bool EnableUnitFile(const std::string& unit);
    bool DisableUnitFile(const std::string& unit);
    bool MaskUnitFile(const std::string& unit);
    bool UnmaskUnitFile(const std::string& unit);

private:
    struct Connection;
    bool Connect();
    bool QueueJob(const char* method, const std::string& unit);
    bool ChangeUnitFile(const char* method, const std::string& unit, bool withForce);

    Connection* connection = nullptr;
};

// The service-control view of a unit's states: a unit's ActiveState as
// SERVICE_STOPPED ... SERVICE_RUNNING, and its file's state as a start type
// (enabled SERVICE_AUTO_START, masked SERVICE_DISABLED, anything else
// SERVICE_DEMAND_START).
DWORD ServiceStateOfUnit(const std::string& activeState);
DWORD StartTypeOfUnitFile(const std::string& fileState);
