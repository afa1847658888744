// What file preparation needs of a snapshot: the documents saved with the
// backup and, per volume, where the volume's files are found inside the
// snapshot. Built by VssBackup::CreateSnapshotVolumeMap after a successful
// snapshot; it outlives nothing it depends on, since it holds only texts.
//
// Thread-safety: a value; read from several threads once built.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>

struct NoCaseLess {
    bool operator()(const wxString& left, const wxString& right) const { return left.CmpNoCase(right) < 0; }
};

struct SnapshotVolumeMap {
    wxString backupComponentsDocument;
    // Writer id text (no braces) to its metadata document.
    std::map<wxString, wxString> writerDocuments;
    // FILETIME; -1 when unset.
    std::int64_t snapshotTime = -1;
    // Volume GUID path to the snapshot's device object.
    std::map<wxString, wxString, NoCaseLess> volumes;

    // The path inside the snapshot, or the path unchanged when its volume
    // is not in the snapshot.
    wxString GetSnapshotPath(const wxString& livePath) const;
};
