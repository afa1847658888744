// The backup-components document: what a backup took, saved with the
// backup so that a restore can tell which writer components and which
// snapshots it holds. Only this system reads it back.
//
//   <backup-components snapshot-set="GUID" backup-type="N" select-components="1"
//                      bootable-system-state="1" partial-file-support="0">
//     <component writer="GUID" instance="GUID" type="N" logical-path="..."
//                name="..." backup-succeeded="1"/>
//     <snapshot id="GUID" volume="\\?\Volume{...}\" provider="btrfs" created="FILETIME"/>
//   </backup-components>
#pragma once

#include "vss/api/vss_types.h"

#include <wx/string.h>

class VssBackupComponents;

wxString SaveBackupComponentsDocument(const VssBackupComponents& components);
// Reads the document's settings and components back (its snapshots are
// the backup's and stay behind); VSS_E_INVALID_XML_DOCUMENT for text that
// is no such document, with nothing changed.
HRESULT LoadBackupComponentsDocument(const wxString& xml, VssBackupComponents& components);
