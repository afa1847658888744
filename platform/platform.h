// The operating-system seam of vantor.
//
// vantor is written against the Windows interfaces it was designed for. Each
// sub-folder here stands in for one of them with the few calls its callers
// use and the semantics they rely on: Windows-form paths on a drive map
// (drives/), handles and files (files/), the registry with its change
// notification (registry/), resource modules and version blocks
// (resources/), module paths and trusted loading (modules/), clocks, GUIDs
// and message formatting (system/), the crash signal handler (crash/), data
// protection, key files, privileges and file security (security/), computer
// name, adapters, accounts and security identifiers (identity/), special
// folders, profiles and the generated system keys (environment/), volumes
// and mount points (volumes/), service control (services/), network-share
// connections (shares/), private temporary folders (temp/), sockets
// (sockets/), the named pipe and completion port (pipes/, io/), and the
// control devices of drivers (devices/). Nothing above this folder calls
// POSIX directly.
//
// Thread-safety: every call is safe from any thread unless its header says
// otherwise; the last-error value is per thread, as on Windows.
#pragma once

#include "platform/base/win_types.h"
#include "platform/base/last_error.h"
