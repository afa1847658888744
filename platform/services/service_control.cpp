#include "platform/services/service_control.h"

#include "platform/base/last_error.h"
#include "platform/services/service_table.h"

#include <memory>
#include <string>

namespace {

class ServiceManager : public KernelObject {
public:
    explicit ServiceManager(std::shared_ptr<ServiceTable> table) : table(std::move(table)) {}
    const std::shared_ptr<ServiceTable> table;
};

class ServiceHandle : public KernelObject {
public:
    ServiceHandle(std::shared_ptr<ServiceTable> table, std::wstring name, DWORD access)
        : table(std::move(table)), name(std::move(name)), access(access)
    {
    }
    const std::shared_ptr<ServiceTable> table;
    const std::wstring name;
    const DWORD access;
};

template <typename Object>
Object* As(SC_HANDLE handle)
{
    auto* object = handle ? dynamic_cast<Object*>(handle) : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool HasAccess(const ServiceHandle& service, DWORD needed)
{
    if ((service.access & needed) == needed)
        return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool QueryInto(const ServiceHandle& service, SERVICE_STATUS* status)
{
    DWORD state = 0;
    if (!service.table->QueryState(service.name, state)) {
        // Windows reports a service that is not there any more as not running.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            state = SERVICE_STOPPED;
        else
            return false;
    }
    *status = SERVICE_STATUS{};
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = state;
    status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_CONTROL_STOP : 0;
    return true;
}

} // namespace

SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t*, DWORD)
{
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new ServiceManager(GetServiceTable());
}

SC_HANDLE OpenServiceW(SC_HANDLE handle, const wchar_t* serviceName, DWORD desiredAccess)
{
    ServiceManager* manager = As<ServiceManager>(handle);
    if (!manager)
        return nullptr;
    if (!serviceName || !*serviceName) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    DWORD state = 0;
    if (!manager->table->QueryState(serviceName, state))
        return nullptr;
    return new ServiceHandle(manager->table, serviceName, desiredAccess);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    if (!service)
        return FALSE;
    if (control != SERVICE_CONTROL_STOP || !status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasAccess(*service, SERVICE_STOP) || !QueryInto(*service, status))
        return FALSE;
    if (status->dwCurrentState == SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return FALSE;
    }
    return service->table->RequestStop(service->name) && QueryInto(*service, status);
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    if (!service)
        return FALSE;
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return HasAccess(*service, SERVICE_QUERY_STATUS) && QueryInto(*service, status);
}

BOOL StartServiceW(SC_HANDLE handle, DWORD argumentCount, const wchar_t**)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    if (!service)
        return FALSE;
    if (argumentCount != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasAccess(*service, SERVICE_START))
        return FALSE;
    DWORD state = 0;
    if (!service->table->QueryState(service->name, state))
        return FALSE;
    if (state != SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    }
    return service->table->RequestStart(service->name);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    auto* object = handle ? dynamic_cast<KernelObject*>(handle) : nullptr;
    if (!object || !(dynamic_cast<ServiceManager*>(object) || dynamic_cast<ServiceHandle*>(object))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}
