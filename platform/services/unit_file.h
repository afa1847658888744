// The unit files that creating or changing a service writes into the
// administrator's unit folder (C:\etc\systemd\system through the drive
// map): "<unit>" for a new service and the drop-in
// "<unit>.d/svcprep.conf" for a changed one, which holds only what the
// changes gave and leaves the unit's own file alone.
//
// Caller texts never add directives: a control character (a line break
// most of all) in any value refuses the whole file with
// ERROR_INVALID_PARAMETER, and every value is escaped for systemd. The
// binary path is a Windows command line: split by Windows' rules, its
// program mapped through the drive map, each word quoted with "\" and the
// quote escaped, "%" doubled against specifiers and "$" against variables.
//
// Files are written whole through a new file renamed over the old one,
// mode 0644 whatever the umask, and no link is followed.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

// What a service is created or changed with; an empty text is not given.
// The password has no place here: a unit holds none.
struct ServiceSettings {
    std::wstring displayName;
    std::wstring binaryPath;
    // A user name; empty and "LocalSystem" run the service as root.
    std::wstring account;
};

// The administrator's unit folder as a POSIX path.
bool AdministratorUnitFolder(std::string& folder);

// A new service's whole unit: Description, Type=simple, ExecStart, User,
// no restart, wanted by multi-user.target.
bool WriteServiceUnit(const std::string& path, const ServiceSettings& settings);

// The drop-in of a changed service: the given values replace those of an
// earlier drop-in of ours, the others of that drop-in stay.
bool WriteServiceDropIn(const std::string& path, const ServiceSettings& settings);
