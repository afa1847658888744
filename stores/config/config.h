// The configuration of the machine in conf.dat (Config folder) and the
// parameters a server configuration imposes.
//
// configuration_store.h  the sets, exclusions and file-system selection in
//                        memory; conf.dat's schema, upgrade and validation
// config_db.h            one open configuration database with its params
//                        operations (also used on server configurations)
// config_params.h        parameters into the registry settings, stale forced
//                        markers, the forced-configuration checksum
// rule_text.h            text forms of the rules table's columns
// stat_machine.h         file attributes for the walks and rule checks
//
// Users: the backup run, the scans, the server configuration merge and
// request, the configuration utility. Thread-safety is stated in each
// header; conf.dat is shared between processes through SQLite's locks.
#pragma once

#include "stores/config/config_db.h"
#include "stores/config/config_params.h"
#include "stores/config/configuration_store.h"
#include "stores/config/rule_text.h"
#include "stores/config/stat_machine.h"
