// The custom restore of the COM+ catalogue: its single backup file is
// handed to the catalogue library's restore entry with the COM+ system
// application stopped. Where that library does not exist (as here: the
// platform provides none) the component is not restored.
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "vss/restore/restore_file_list.h"

#include <wx/string.h>

VSS_FILE_RESTORE_STATUS RestoreComRegDb(VssComponentInfo& component, const VssWriterInfo& installed,
                                        const wxString& stagingDirectory);
