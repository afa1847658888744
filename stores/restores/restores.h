// Restore requests and VSS (system-state) restore requests: rows of the
// state database (state.dat, whose schema stores/state/ owns).
//
// A restore is asked for by writing a request (RestoresDb::RequestRestore)
// and announcing it over the pipe; the service's restores thread takes the
// oldest open request, the restore agent records each file's outcome and
// closes the request. The service's command-line mode "/restore" and the
// desktop programs write requests; the desktop programs poll their outcome.
// A VSS restore request is written by the configuration utility; the
// service's VSS restore thread begins and finishes it, and its staging
// clean-up drops requests whose staging folder is gone.
//
// Thread-safety: an object is used by one thread at a time; every process
// opens its own objects on the shared file, and SQLite's locks with the
// busy timeout order them.
#pragma once

#include "stores/restores/restore_file.h"
#include "stores/restores/restores_db.h"
#include "stores/restores/vss_restore_db.h"
