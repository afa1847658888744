// systemd's manager for a test: a private bus (dbus-daemon with a
// configuration of its own) and the stand-in program serving
// org.freedesktop.systemd1 on it (systemd_stand_in_program.cpp), over the
// unit folders the test names. While the object lives,
// DBUS_SYSTEM_BUS_ADDRESS names that bus, for the test and the programs it
// starts; both processes end with the object.
//
// The bus lets every local user connect, so that a test can call as nobody;
// the stand-in itself refuses changes from callers that are neither root
// nor in the allowed group.
#pragma once

#include "tests/support/scoped_environment_variable.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class SystemdStandIn {
public:
    struct Options {
        // The administrator's folder first: links and masks go there.
        std::vector<std::string> unitFolders;
        std::optional<gid_t> allowedGroup;
        // How long a stopping unit stays "deactivating"; 0: it stops at once.
        int stopDelayMilliseconds = 0;
    };

    explicit SystemdStandIn(const Options& options);
    ~SystemdStandIn();
    SystemdStandIn(const SystemdStandIn&) = delete;
    SystemdStandIn& operator=(const SystemdStandIn&) = delete;

    // False when the bus or the stand-in did not come up (the reason on
    // standard error).
    bool Running() const { return running; }

    // The calls that changed something, in order, one line each:
    // "StartUnit a.service replace", "refused Reload", ...
    std::vector<std::string> Calls() const;

    // Sets a unit's ActiveState ("active", "inactive", "failed", ...).
    bool SetActiveState(const std::string& unit, const std::string& state) const;

private:
    bool Start(const Options& options);

    std::string folder;
    std::string address;
    pid_t bus = -1;
    pid_t standIn = -1;
    bool running = false;
    std::unique_ptr<ScopedEnvironmentVariable> busVariable;
};
