// The writer metadata model: every writer a session found, with its
// components, their file descriptors, the files the writer wants left out
// and how it is restored, plus the marks the session sets while components
// are chosen and added. Filled from the writers' metadata documents, in a
// backup from the shadow-copy service and in a restore from the documents
// saved with the backup.
//
// Thread-safety: values; a model belongs to its session's thread.
#pragma once

#include "vss/api/vss_types.h"

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <vector>

struct VssFileSpec {
    wxString fileSpec;
    wxString path; // may hold environment references
    wxString alternateLocation;
    bool recursive = false;
};

struct VssComponentInfo {
    VSS_COMPONENT_TYPE componentType = VSS_CT_UNDEFINED;
    wxString logicalPath;
    wxString componentName;
    wxString caption;
    bool restoreMetadata = false;
    bool notifyOnBackupComplete = false;
    bool selectable = false;
    std::vector<VssFileSpec> files;
    std::vector<VssFileSpec> databaseFiles;
    std::vector<VssFileSpec> databaseLogFiles;
    // AddComponent succeeded for it.
    bool added = false;
    // A backup set asked for its files.
    bool chosen = false;
    // It, or a component above it, was added.
    bool selected = false;
    // AddComponent failed for it.
    bool failed = false;
    VSS_FILE_RESTORE_STATUS restoreStatus = 0;
    std::uint32_t restoreFlags = 0;
};

struct VssWriterInfo {
    VSS_ID writerClassId{};
    VSS_ID writerInstanceId{};
    wxString writerName;
    VSS_USAGE_TYPE usageType = 0;
    VSS_SOURCE_TYPE sourceType = 0;
    std::vector<VssComponentInfo> components;
    std::vector<VssFileSpec> excludes;
    VSS_RESTOREMETHOD_ENUM restoreMethod = 0;
    wxString serviceToStop;
    wxString userRestoreProcedure;
    VSS_WRITERRESTORE_ENUM writerParticipation = 0;
    bool rebootRequired = false;
    std::vector<VssFileSpec> alternateMappings;
    // 0 and 1 until the writer's status is gathered.
    VSS_WRITER_STATE writerState = VSS_WS_UNKNOWN;
    HRESULT writerFailure = 1;

    // A selectable component, or one that no selectable component is above.
    bool IsAddable(size_t component) const;
    // Some component is chosen or failed.
    bool IsUsed() const;
};

// True when the parent's logical path, with a backslash appended unless it
// is empty or ends in one, begins the child's (case-insensitive) and is
// shorter. Names take no part: an empty logical path is above every
// non-empty one.
bool IsSubComponent(size_t parent, size_t child, const std::vector<VssComponentInfo>& components);

// One file found in the snapshot for a component.
struct VssComponentFile {
    wxString writerDirectory; // as the writer names it, unexpanded
    wxString liveDirectory;
    wxString snapshotDirectory;
    wxString fileName;
    std::int64_t size = 0;
};

using VssComponentFileList = std::vector<VssComponentFile>;
// By the index of a backup set in the configuration's set list.
using VssComponentFileMap = std::map<size_t, VssComponentFileList>;
