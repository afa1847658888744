// Stops services for the duration of a system-state restore and starts
// them again afterwards.
//
// Thread-safety: a ServiceStopper belongs to one thread.
#pragma once

#include "platform/services/service_control.h"

#include <wx/string.h>

#include <vector>

class ServiceStopper {
public:
    // With restartOnDestroy, the destructor starts the stopped services again.
    explicit ServiceStopper(bool restartOnDestroy);
    ~ServiceStopper();
    ServiceStopper(const ServiceStopper&) = delete;
    ServiceStopper& operator=(const ServiceStopper&) = delete;

    // True when the service is stopped: stopped here (and remembered for
    // the restart), not running, or not there at all. Waits up to 120
    // seconds for a service that is stopping; a stop request of the calling
    // thread ends the wait with false.
    bool StopService(const wxString& name);

    // Starts every remembered service, in stop order; false when any start
    // failed (each failure is logged and the others are still started).
    bool RestartServices();

private:
    bool OpenManager(const wxString& name);

    const bool restartOnDestroy;
    SC_HANDLE manager = nullptr;
    std::vector<SC_HANDLE> stoppedServices; // in stop order
};
