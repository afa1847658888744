/*
 * Connects to the service manager with no further rights, and asks it to start the backup service
 * if that is stopped, closing both handles in the end.
 */
#include "status/app/service_start.h"

#include "platform/services/service_control.h"
#include "runtime/folders/data_files.h"

#include <string>

void StartServiceIfStopped()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return;
    const std::wstring name = (GetProductPrefixText() + L"backup").ToStdWstring();
    if (const SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_START)) {
        SERVICE_STATUS status{};
        // A service that is just starting or stopping is left alone.
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED)
            StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}
