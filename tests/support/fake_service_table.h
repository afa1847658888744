// An in-process service table for tests of the service-control calls and
// their users: services by name with a state, a stop that takes a number of
// state queries to finish (or never does), and starts and stops that fail
// on demand. Records the stop and start requests in order.
#pragma once

#include "platform/base/last_error.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeServiceTable : public ServiceTable {
public:
    struct Service {
        DWORD state = SERVICE_RUNNING;
        // State queries after a stop request that still answer
        // SERVICE_STOP_PENDING; -1: the service never stops.
        int pendingQueries = 0;
        bool ignoresStop = false; // stays running when asked to stop
        bool failsStop = false;
        bool failsStart = false;
    };

    void Add(const std::wstring& name, Service service)
    {
        std::lock_guard lock(mutex);
        services[name] = service;
    }

    DWORD State(const std::wstring& name)
    {
        std::lock_guard lock(mutex);
        return services.at(name).state;
    }

    std::vector<std::wstring> Stops()
    {
        std::lock_guard lock(mutex);
        return stops;
    }

    std::vector<std::wstring> Starts()
    {
        std::lock_guard lock(mutex);
        return starts;
    }

    // Waits until some service has answered a query with SERVICE_STOP_PENDING.
    void WaitForPendingQuery()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return pendingQueryAnswered; });
    }

    bool QueryState(const std::wstring& name, DWORD& state) override
    {
        std::lock_guard lock(mutex);
        Service* service = Find(name);
        if (!service)
            return false;
        if (service->state == SERVICE_STOP_PENDING) {
            if (service->pendingQueries == 0)
                service->state = SERVICE_STOPPED;
            else if (service->pendingQueries > 0)
                --service->pendingQueries;
        }
        state = service->state;
        if (state == SERVICE_STOP_PENDING) {
            pendingQueryAnswered = true;
            changed.notify_all();
        }
        return true;
    }

    bool RequestStop(const std::wstring& name) override
    {
        std::lock_guard lock(mutex);
        Service* service = Find(name);
        if (!service || !Allowed(service->failsStop))
            return false;
        stops.push_back(name);
        if (!service->ignoresStop)
            service->state = SERVICE_STOP_PENDING;
        return true;
    }

    bool RequestStart(const std::wstring& name) override
    {
        std::lock_guard lock(mutex);
        Service* service = Find(name);
        if (!service || !Allowed(service->failsStart))
            return false;
        starts.push_back(name);
        service->state = SERVICE_RUNNING;
        return true;
    }

private:
    Service* Find(const std::wstring& name)
    {
        const auto found = services.find(name);
        if (found != services.end())
            return &found->second;
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }

    static bool Allowed(bool fails)
    {
        if (fails)
            SetLastError(ERROR_SERVICE_SPECIFIC_ERROR);
        return !fails;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::wstring, Service> services;
    std::vector<std::wstring> stops;
    std::vector<std::wstring> starts;
    bool pendingQueryAnswered = false;
};

// Puts a fake table in place of the system's for the life of the object.
class ScopedServiceTable {
public:
    explicit ScopedServiceTable(std::shared_ptr<ServiceTable> table) { SetServiceTable(std::move(table)); }
    ~ScopedServiceTable() { SetServiceTable(nullptr); }
    ScopedServiceTable(const ScopedServiceTable&) = delete;
    ScopedServiceTable& operator=(const ScopedServiceTable&) = delete;
};
