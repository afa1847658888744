// Backup sets made for known writers: the service offers the system state
// of a few writers as backup sets of their own, one per writer or, for a
// writer that is backed up component by component, one per selectable
// component. A set's guid is the writer id (a component set's: the writer
// id XORed with the MD5 of the component name), so a second pass finds
// the sets it made before and adds nothing.
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include "vss/session/vss_writer_info.h"

#include <wx/string.h>

class ConfigurationStore;

struct KnownVssWriter {
    VSS_ID writerClassId;
    unsigned textId; // branding text of the set names
    bool perComponent;
};

// The three known writers, in table order.
const std::vector<KnownVssWriter>& GetKnownVssWriters();

bool AddWriterBackupSet(ConfigurationStore& configuration, size_t row);
bool AddComponentBackupSet(size_t row, ConfigurationStore& configuration, const wxString& componentName,
                           const wxString& displayName);
// The caption when it is one line; a GUID-shaped name with a logical path
// shows as its logical path; else the name.
wxString GetComponentDisplayName(const VssComponentInfo& component);
// Sets of the writer aliased to an older set are selected when that set
// exists and is selected; all others are made unselected.
bool IsAliasSetSelected(const VSS_ID& writerClassId, ConfigurationStore& configuration);
// The guid of a component's set: the writer id with each byte of its
// in-memory form XORed with the MD5 of the name as UTF-16LE.
VSS_ID MakeComponentSetId(const VSS_ID& writerClassId, const wxString& componentName);
