// The files of a component to restore: each staged file of the component's
// descriptors paired with its target on the live system and with an
// alternate target where the writer maps the descriptor's folder
// elsewhere.
//
// What the staging folder holds is the backup's word; what the machine's
// installed writer declares decides where files may go. A target must be
// a file of one of the installed writer's descriptors for the component,
// and alternate targets come from the installed writer's mappings. Staged
// files are listed without following links, and only below the staging
// folder.
//
// Thread-safety: pure functions over the file system.
#pragma once

#include "vss/restore/restore_status.h"
#include "vss/session/vss_writer_info.h"

#include <wx/string.h>

#include <vector>

struct RestoreFileTriple {
    wxString source;
    wxString target;
    wxString alternateTarget; // empty when no mapping applies
};

using RestoreFileList = std::vector<RestoreFileTriple>;

// What a staged file is: a file, or for the registry's components a hive,
// which here is a registry folder (platform/registry/hive_folders.h): a
// folder matching the spec is taken and not looked into.
enum class StagedEntries { Files, Hives };

// Fills files (emptied first) with the triples of the component's files,
// database files and database log files, in that order. False when a
// target is no file the installed writer declares for the component: the
// component gets restore flag 0x08, files is emptied, and nothing of it
// may be restored.
bool CollectComponentRestoreFiles(RestoreFileList& files, VssComponentInfo& component, const VssWriterInfo& installed,
                                  const wxString& stagingDirectory, StagedEntries entries = StagedEntries::Files);

// Appends the triples of one descriptor.
void CollectRestoreFiles(const VssFileSpec& descriptor, const VssWriterInfo& installed,
                         const wxString& stagingDirectory, StagedEntries entries, RestoreFileList& files);

// The staged folder of a backup location (the location with ":" and "?"
// removed, below the staging folder) and the relative paths of its files
// that match the spec; true when any was found. A location that leads out
// of the staging folder or through a link finds nothing.
bool FindStagedFiles(const wxString& backupLocation, const wxString& fileSpec, bool recursive,
                     const wxString& stagingDirectory, StagedEntries entries, std::vector<wxString>& files,
                     wxString& stagedDirectory);

// Appends the paths, relative to root, of the entries below root\relative
// that match the spec (in every folder below when recursive). Links are
// neither taken nor followed.
void ListStagedFiles(const wxString& root, const wxString& relative, const wxString& fileSpec, bool recursive,
                     StagedEntries entries, std::vector<wxString>& files);

// Both empty, or equal but for case once one trailing "\" is dropped.
bool SamePath(const wxString& a, const wxString& b);
