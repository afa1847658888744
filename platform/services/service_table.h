// The services behind the service-control calls: the system's, or an
// in-process table that a test puts in their place.
//
// Thread-safety: every call is safe from any thread; a table is used from
// many threads at once and guards its own state.
#pragma once

#include "platform/base/win_types.h"
#include "platform/services/unit_file.h"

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

    // The configuration, for tables that keep one; the others fail with
    // ERROR_CALL_NOT_IMPLEMENTED.
    // The start type: SERVICE_AUTO_START, SERVICE_DEMAND_START or
    // SERVICE_DISABLED.
    virtual bool QueryStartType(const std::wstring& name, DWORD& startType);
    // A new service for automatic start.
    virtual bool Create(const std::wstring& name, const ServiceSettings& settings);
    // Changes the settings given and, unless it is SERVICE_NO_CHANGE, the
    // start type.
    virtual bool Change(const std::wstring& name, const ServiceSettings& settings, DWORD startType);
    // The service never starts again; one that runs, runs on until stopped.
    virtual bool Delete(const std::wstring& name);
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
// Creating writes the unit into the administrator's folder (unit_file.h),
// enables it and reloads the manager; changing writes our drop-in and moves
// the links (automatic: enabled, demand: neither enabled nor masked,
// disabled: masked). Deleting disables a unit whose file is in the
// administrator's folder and removes that file and its drop-ins; a unit
// installed elsewhere is masked instead. Files are written by the caller
// (root only may write that folder), links by the manager, which decides
// from the caller's credentials.
std::shared_ptr<ServiceTable> MakeSystemdServiceTable();
