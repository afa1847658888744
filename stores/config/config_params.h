// Parameters of a configuration database carried into the registry
// settings: a server configuration imposes ("forces") or proposes settings
// of the sections "options", "scheduling" and "userinfo" through the params
// table, and every imposed setting gets its marker in the key of imposed
// values. Also the checksum of the forced configuration that the
// configuration request compares with the servers'.
//
// Users: the server configuration merge (ApplyConfigParams on the server's
// parameters), the backup run (ImportConfigParamsToRegistry and
// RemoveStaleForcedOptions after every merge, ComputeForcedConfigHash for
// its configuration request).
//
// Thread-safety: every function works on connections and settings
// sections of its own; the sections take their own locks and other
// processes see the written values through the registry's change watch.
#pragma once

#include "stores/config/config_db.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// Writes the parameters of source (only the forced ones with forcedOnly)
// into the settings: every parameter of a known section sets its forced
// marker; its value is written when applyAll is set, when it is forced, or
// when comparison holds it with the other forced flag. A float, or an
// integer without a 32-bit form, is not written.
void ApplyConfigParams(ConfigDb& source, ConfigDb* comparison, bool applyAll, bool forcedOnly);

// Applies every forced parameter of conf.dat.
void ImportConfigParamsToRegistry();

// Deletes every set forced marker that no forced parameter of conf.dat
// backs any more; markers of value 0 stay, and all stay while the forced
// parameters cannot be read.
void RemoveStaleForcedOptions();

// SHA-1, as 40 lower-case hex digits, of the forced parameters (name and
// value text of each, by name) and the forced sets (guid and the two force
// flags as "1" or "0", by guid) of conf.dat, nothing between the pieces.
// Without any of them it is the digest of empty input.
wxString ComputeForcedConfigHash();

// The index of name in the sorted array (exact comparison), or -1.
int FindSortedName(const wxArrayString& sortedNames, const wxString& name);
