/*
 * Answers the service control calls by checking handle, arguments and access rights and then
 * handing the work to the ServiceTable. OpenSCManagerW gives a manager handle that holds the
 * table; OpenServiceW and CreateServiceW derive service handles from it, each with a service name
 * and the rights asked for. No state is kept in a handle: it is asked of the table when needed. A
 * failure of the table goes up with the last error it left.
 */
#include "platform/services/service_control.h"

#include "platform/base/last_error.h"
#include "platform/services/service_table.h"

#include <memory>
#include <string>

namespace {

class ServiceManager : public KernelObject {
public:
    ServiceManager(std::shared_ptr<ServiceTable> table, DWORD access) : table(std::move(table)), access(access) {}
    // Shared with the service handles made from this one, so they stay usable after the manager
    // handle is closed.
    const std::shared_ptr<ServiceTable> table;
    const DWORD access;
};

// Refers to the service by name only, so the service may be deleted while the handle is open;
// later calls learn that from the table.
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

// Tells the two kinds of handle apart by their type: a manager handle given where a service handle
// is needed fails like a null one, with ERROR_INVALID_HANDLE.
template <typename Object>
Object* As(SC_HANDLE handle)
{
    auto* object = handle ? dynamic_cast<Object*>(handle) : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Every bit of needed must have been asked for when the handle was made.
bool HasAccess(const ServiceHandle& service, DWORD needed)
{
    if ((service.access & needed) == needed)
        return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// Fills status only on success, so a failed query leaves the caller's record as it was.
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

// Null and empty text become the same, so the table cannot tell which of them the caller gave.
std::wstring Given(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

// What a unit cannot hold is refused rather than dropped.
bool OnlyWhatAUnitHolds(const wchar_t* loadOrderGroup, DWORD* tagId, const wchar_t* dependencies)
{
    // tagId is refused for being there at all, since a pointer asks for a tag to be returned; the
    // two texts may be empty.
    if ((loadOrderGroup && *loadOrderGroup) || tagId || (dependencies && *dependencies)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t*, DWORD desiredAccess)
{
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new ServiceManager(GetServiceTable(), desiredAccess);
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
    // The state itself is not used: the query only makes sure that the service exists, and its
    // last error is left for the caller.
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
    // QueryInto reports a service that has gone as stopped, so stopping a deleted one ends below
    // in ERROR_SERVICE_NOT_ACTIVE.
    if (!HasAccess(*service, SERVICE_STOP) || !QueryInto(*service, status))
        return FALSE;
    if (status->dwCurrentState == SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return FALSE;
    }
    // Queried a second time so that the caller gets the state after the request, not the one read
    // before it.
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
    // Asks the table directly, not through QueryInto, because a missing service must fail here
    // instead of passing as stopped and ready to start.
    DWORD state = 0;
    if (!service->table->QueryState(service->name, state))
        return FALSE;
    // Any state but stopped counts as running here, so a service that is still starting or
    // stopping is refused too.
    if (state != SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    }
    return service->table->RequestStart(service->name);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    auto* object = handle ? dynamic_cast<KernelObject*>(handle) : nullptr;
    // Only the two handle kinds made in this file are deleted; another KernelObject is refused, as
    // it may not be the caller's to free.
    if (!object || !(dynamic_cast<ServiceManager*>(object) || dynamic_cast<ServiceHandle*>(object))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}

SC_HANDLE CreateServiceW(SC_HANDLE handle, const wchar_t* serviceName, const wchar_t* displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, const wchar_t* binaryPathName,
                         const wchar_t* loadOrderGroup, DWORD* tagId, const wchar_t* dependencies,
                         const wchar_t* serviceStartName, const wchar_t*)
{
    ServiceManager* manager = As<ServiceManager>(handle);
    if (!manager)
        return nullptr;
    // Creating is a right of the manager handle; desiredAccess only sets what the new service
    // handle may do.
    if ((manager->access & SC_MANAGER_CREATE_SERVICE) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Just one kind of service can be created: a process of its own, started automatically, with
    // errors ignored. Another start type has to be set afterwards with ChangeServiceConfigW.
    if (!serviceName || !*serviceName || !binaryPathName || !*binaryPathName ||
        serviceType != SERVICE_WIN32_OWN_PROCESS || startType != SERVICE_AUTO_START ||
        errorControl != SERVICE_ERROR_IGNORE || !OnlyWhatAUnitHolds(loadOrderGroup, tagId, dependencies)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD state = 0;
    // A query that succeeds means that the name is taken.
    if (manager->table->QueryState(serviceName, state)) {
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    // Only this error shows that the name is free; after any other failure the service might
    // exist, so nothing is created. It must be read straight after the query, before another call
    // can change it.
    if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST ||
        !manager->table->Create(serviceName, {Given(displayName), binaryPathName, Given(serviceStartName)}))
        return nullptr;
    return new ServiceHandle(manager->table, serviceName, desiredAccess);
}

BOOL ChangeServiceConfigW(SC_HANDLE handle, DWORD serviceType, DWORD startType, DWORD errorControl,
                          const wchar_t* binaryPathName, const wchar_t* loadOrderGroup, DWORD* tagId,
                          const wchar_t* dependencies, const wchar_t* serviceStartName, const wchar_t*,
                          const wchar_t* displayName)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    if (!service || !HasAccess(*service, SERVICE_CHANGE_CONFIG))
        return FALSE;
    // SERVICE_NO_CHANGE is passed on to the table as it is, so Change has to handle it along with
    // the three real start types.
    const bool knownStartType = startType == SERVICE_NO_CHANGE || startType == SERVICE_AUTO_START ||
                                startType == SERVICE_DEMAND_START || startType == SERVICE_DISABLED;
    if ((serviceType != SERVICE_NO_CHANGE && serviceType != SERVICE_WIN32_OWN_PROCESS) || !knownStartType ||
        (errorControl != SERVICE_NO_CHANGE && errorControl != SERVICE_ERROR_IGNORE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Texts that the caller left null reach the table as empty ones.
    return OnlyWhatAUnitHolds(loadOrderGroup, tagId, dependencies) &&
           service->table->Change(service->name, {Given(displayName), Given(binaryPathName), Given(serviceStartName)},
                                  startType);
}

BOOL DeleteService(SC_HANDLE handle)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    // Each step runs only if the one before it succeeded, so the last error is that of the first
    // failure. The handle stays open and still has to be closed.
    return service && HasAccess(*service, SERVICE_DELETE) && service->table->Delete(service->name);
}

BOOL QueryServiceConfigW(SC_HANDLE handle, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize, DWORD* bytesNeeded)
{
    ServiceHandle* service = As<ServiceHandle>(handle);
    if (!service || !HasAccess(*service, SERVICE_QUERY_CONFIG))
        return FALSE;
    if (!bytesNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The record, then the one empty text that every text points to.
    *bytesNeeded = sizeof(QUERY_SERVICE_CONFIGW) + sizeof(wchar_t);
    // The size is the same for every service and is stored before this test, so a first call with
    // a null config learns how much to allocate.
    if (!config || bufferSize < *bytesNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD startType = 0;
    // Asked before anything is written, so a failure leaves the caller's buffer untouched.
    if (!service->table->QueryStartType(service->name, startType))
        return FALSE;
    // The text lies in the caller's buffer right behind the record. The pointers are valid as long
    // as that buffer, need no freeing and all share one address, so writing through one changes
    // them all.
    auto* empty = reinterpret_cast<wchar_t*>(config + 1);
    *empty = L'\0';
    *config = QUERY_SERVICE_CONFIGW{SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_IGNORE, empty, empty, 0,
                                    empty, empty, empty};
    return TRUE;
}
