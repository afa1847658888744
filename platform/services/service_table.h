// The services behind the service-control calls: the system's, or an
// in-process table that a test puts in their place.
//
// Thread-safety: every call is safe from any thread; a table is used from
// many threads at once and guards its own state.
#pragma once

#include "platform/base/win_types.h"

#include <memory>
#include <string>

class ServiceTable {
public:
    virtual ~ServiceTable() = default;

    // The service's state (SERVICE_STOPPED ... SERVICE_RUNNING); false with
    // ERROR_SERVICE_DOES_NOT_EXIST for an unknown service, or another
    // Windows error code when the manager cannot be asked.
    virtual bool QueryState(const std::wstring& name, DWORD& state) = 0;

    // Ask the service to stop or to start, without waiting for it; false
    // with a Windows error code.
    virtual bool RequestStop(const std::wstring& name) = 0;
    virtual bool RequestStart(const std::wstring& name) = 0;
};

// The table in force: the one given to SetServiceTable, else the system's
// (made on first use).
std::shared_ptr<ServiceTable> GetServiceTable();

// Puts a table in place of the system's; null restores the system's. For
// tests only.
void SetServiceTable(std::shared_ptr<ServiceTable> table);

// The system's services: systemd's units through its manager on the system
// bus (systemd_manager.h) when systemd runs the machine
// (/run/systemd/system exists) or a bus is named in DBUS_SYSTEM_BUS_ADDRESS;
// otherwise a machine without services, on which every name is unknown.
std::shared_ptr<ServiceTable> MakeSystemServiceTable();

// systemd's units. A Windows service name is the unit of
// SystemdManager::UnitName; a name no unit can have fails with
// ERROR_INVALID_NAME before anything is asked. Unit states are those of
// ServiceStateOfUnit; a unit that is not found and not active is unknown.
std::shared_ptr<ServiceTable> MakeSystemdServiceTable();
