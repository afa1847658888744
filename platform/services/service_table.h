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

// The system's services: systemd's units through /usr/bin/systemctl (or
// /bin/systemctl) when systemd runs the machine (/run/systemd/system
// exists); otherwise a machine without services, on which every name is
// unknown.
std::shared_ptr<ServiceTable> MakeSystemServiceTable();

// systemd's units through the systemctl program at programPath, started
// without a shell. A Windows service name is the unit "<name>.service" when
// it holds no ".", else the unit of that name; unit names are
// case-sensitive. A name that no unit can have (empty, beginning with "-",
// or holding a character other than letters, digits and ":_.-@\") fails
// with ERROR_INVALID_NAME without starting the program. Unit states:
// active, reloading and refreshing are SERVICE_RUNNING, activating
// SERVICE_START_PENDING, deactivating SERVICE_STOP_PENDING, anything else
// SERVICE_STOPPED; a unit that is not found and not active is unknown. A
// program that cannot be started fails with its error; one that answers
// with a non-zero exit status with ERROR_SERVICE_SPECIFIC_ERROR.
std::shared_ptr<ServiceTable> MakeSystemctlServiceTable(const std::string& programPath);
