/*
 * Decides which ServiceTable the service calls work on: a replacement if one is set, else a system
 * table made once and kept. On a machine without systemd or a named bus, that table answers every
 * request with an unknown service. The configuration calls have default bodies that fail, so a
 * table overrides just what it supports.
 */
#include "platform/services/service_table.h"

#include "platform/base/last_error.h"
#include "platform/services/service_control.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex tableMutex;
std::shared_ptr<ServiceTable> replacement;
std::shared_ptr<ServiceTable> systemTable;

// A machine that no service manager of ours runs.
class NoServices : public ServiceTable {
public:
    bool QueryState(const std::wstring&, DWORD&) override { return Unknown(); }
    bool RequestStop(const std::wstring&) override { return Unknown(); }
    bool RequestStart(const std::wstring&) override { return Unknown(); }

private:
    static bool Unknown()
    {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
};

bool IsDirectory(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool NotImplemented()
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

} // namespace

bool ServiceTable::QueryStartType(const std::wstring&, DWORD&)
{
    return NotImplemented();
}

bool ServiceTable::Create(const std::wstring&, const ServiceSettings&)
{
    return NotImplemented();
}

bool ServiceTable::Change(const std::wstring&, const ServiceSettings&, DWORD)
{
    return NotImplemented();
}

bool ServiceTable::Delete(const std::wstring&)
{
    return NotImplemented();
}

std::shared_ptr<ServiceTable> GetServiceTable()
{
    std::lock_guard lock(tableMutex);
    if (replacement)
        return replacement;
    // Made under the lock, so threads that ask first at the same time share one table.
    if (!systemTable)
        systemTable = MakeSystemServiceTable();
    return systemTable;
}

void SetServiceTable(std::shared_ptr<ServiceTable> table)
{
    std::lock_guard lock(tableMutex);
    // Callers that already hold the former table keep it alive through their shared_ptr.
    replacement = std::move(table);
}

std::shared_ptr<ServiceTable> MakeSystemServiceTable()
{
    const char* bus = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An empty variable counts as unset.
    if (IsDirectory("/run/systemd/system") || (bus && *bus))
        return MakeSystemdServiceTable();
    return std::make_shared<NoServices>();
}
