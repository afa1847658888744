// Platform description and system helpers of the shared runtime.
//
// - optional_functions.h: the table of system functions bound by name at
//   run time, which every caller tests before use;
// - platform_description.h: the operating-system tests and the platform
//   description sent to the servers and logged at service start-up;
// - service_stopper.h: stops services around a system-state restore and
//   starts them again;
// - volume_map.h, device_path.h, volume_paths.h, symbolic_links.h: the
//   process-wide map between volume roots and device names, the device
//   paths of the filter driver and the change journal, and the volume
//   questions that scans ask;
// - junctions.h: mount-point junctions for the system-state restore.
//
// Users: the service's start-up, the backup engine, the filter handler,
// scans and the always-excluded list, the options, the server requests and
// proxy discovery, the security helpers and the restore.
//
// Thread-safety: every function is safe from any thread; a ServiceStopper
// belongs to one thread; the volume map guards itself with a re-entrant
// process-wide lock.
#pragma once

#include "runtime/system/device_path.h"
#include "runtime/system/junctions.h"
#include "runtime/system/optional_functions.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/service_stopper.h"
#include "runtime/system/symbolic_links.h"
#include "runtime/system/volume_map.h"
#include "runtime/system/volume_paths.h"
