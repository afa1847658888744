// Service control: stopping and starting the machine's services by name,
// as the service control manager does on Windows. Used by the runtime's
// service stopper around a system-state restore.
//
// The services are those of a service table (service_table.h): systemd's
// units, driven through systemd's manager, unless a test has put a table of its own
// in their place. A manager handle keeps the table in force when it was
// opened. Only the stop control is known; a service that is stopping
// already is asked once more rather than refused, and services take no
// start arguments.
//
// Thread-safety: each handle is used by one thread at a time; any number of
// handles may be used at once.
#pragma once

#include "platform/base/win_types.h"

using SC_HANDLE = KernelObject*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_DELETE = 0x00010000; // DELETE
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_AUTO_START = 0x00000002;
constexpr DWORD SERVICE_DEMAND_START = 0x00000003;
constexpr DWORD SERVICE_DISABLED = 0x00000004;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;
constexpr DWORD SERVICE_ERROR_IGNORE = 0x00000000;

constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// The local manager only: a machine name other than null or empty fails
// with ERROR_INVALID_PARAMETER.
SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD desiredAccess);

// ERROR_SERVICE_DOES_NOT_EXIST for an unknown service, ERROR_INVALID_NAME for
// a name no service can have.
SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD desiredAccess);

// SERVICE_CONTROL_STOP (needs SERVICE_STOP access, else ERROR_ACCESS_DENIED):
// asks the service to stop and returns at once with its state, usually
// SERVICE_STOP_PENDING. A stopped service fails with ERROR_SERVICE_NOT_ACTIVE.
// Other controls fail with ERROR_INVALID_PARAMETER.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// Needs SERVICE_QUERY_STATUS access.
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// Asks a stopped service to start and returns at once (needs SERVICE_START
// access). A service that is not stopped fails with
// ERROR_SERVICE_ALREADY_RUNNING; arguments with ERROR_INVALID_PARAMETER.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments);

BOOL CloseServiceHandle(SC_HANDLE handle);

// The configuration of services. What a unit can hold is kept: the type is
// always SERVICE_WIN32_OWN_PROCESS, error control SERVICE_ERROR_IGNORE, and
// load-order groups, tags and dependencies are refused
// (ERROR_INVALID_PARAMETER). A password is accepted and dropped: no unit
// holds one. Null and empty texts are not given.
struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    wchar_t* lpBinaryPathName;
    wchar_t* lpLoadOrderGroup;
    DWORD dwTagId;
    wchar_t* lpDependencies;
    wchar_t* lpServiceStartName;
    wchar_t* lpDisplayName;
};

// Needs SC_MANAGER_CREATE_SERVICE access; ERROR_SERVICE_EXISTS for a
// service that is there. The new service starts automatically.
SC_HANDLE CreateServiceW(SC_HANDLE manager, const wchar_t* serviceName, const wchar_t* displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, const wchar_t* binaryPathName,
                         const wchar_t* loadOrderGroup, DWORD* tagId, const wchar_t* dependencies,
                         const wchar_t* serviceStartName, const wchar_t* password);

// Needs SERVICE_CHANGE_CONFIG access. Type and error control must be
// SERVICE_NO_CHANGE or what the service has.
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          const wchar_t* binaryPathName, const wchar_t* loadOrderGroup, DWORD* tagId,
                          const wchar_t* dependencies, const wchar_t* serviceStartName, const wchar_t* password,
                          const wchar_t* displayName);

// Needs SERVICE_DELETE access: the service is marked for deletion.
BOOL DeleteService(SC_HANDLE service);

// Needs SERVICE_QUERY_CONFIG access. The type, start type and error
// control; the texts are empty. A buffer smaller than *bytesNeeded fails
// with ERROR_INSUFFICIENT_BUFFER.
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize, DWORD* bytesNeeded);
