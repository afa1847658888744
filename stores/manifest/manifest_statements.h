// The prepared statements of a manifest connection, by number. The texts
// give the rows the file format's readers have always read (the folder
// listings test for sub-folders in a cheaper form). Every open prepares
// them once and reuses them, except the folder's files and the live names,
// which GetFileChildren and the filename cache run on a RawStatement of
// their own.
//
// Name ranges (?1, ?2) select the names below a folder prefix: ?1 is the
// prefix with its trailing backslash, ?2 the same text with that last
// character raised by one; ?3 is the length of ?1 in characters.
//
// Thread-safety: constant data.
#pragma once

#include <wx/string.h>

enum class ManifestStatement {
    InsertFile,                 // import, engine
    UpdateChecksum,             // import, engine
    InsertPatch,                // import, engine
    InsertDeletedPatch,         // import, engine
    CopyPatchesToDeleted,       // engine: history into deleted_patches
    DeletePatches,              // engine
    CopyDeletedToPatches,       // engine: history back into patches
    DeleteDeletedPatches,       // engine
    SelectFileId,               // engine
    HasDeletedPatches,          // a file (by id) has deleted versions
    LatestPatch,                // newest version in patches
    PatchAtTime,                // version at a backup time
    NewestPatchWithChecksum,    // newest row of either table, with files.checksum
    SetUserValue,
    GetUserValue,
    GetUserKeys,
    FileExistedAtTime,          // a file (by id, ?1) existed at a time (?2)
    AnyFileInRange,
    AnyLiveFileInRange,
    AnyFileInRangeAtTime,
    FolderFiles,                // files directly in a folder, latest versions
    FolderFilesAtTime,
    FolderFilesLastExisting,    // deleted files included
    SubFolders,                 // sub-folder names of live files
    SubFoldersAtTime,
    SubFoldersOfKnownFiles,
    CountLiveFiles,
    CountKnownFiles,
    CountFilesAtTime,           // two rows to add
    LiveFilesSize,
    FilesSizeAtTime,            // two rows to add
    NamesThroughCallback,       // every live name through StringCallback
    FindFile,
    NamesInRange,
    LiveNamesInRange,
    NamesInRangeAtTime,
    LiveNames,                  // fills the filename cache
    LiveNewestVersions,         // each live name with its newest version's times and size
    NewestBackupTime,
    BackupTimes,                // ascending
    BackupTimeRange,            // first and last
    NetworkRoots,               // "\\server" of every name below a share
    Count
};

constexpr int kManifestStatementCount = static_cast<int>(ManifestStatement::Count);

// The statement's text.
const char* GetManifestStatementText(ManifestStatement statement);

// NewestPatchWithChecksum for a file of the old layout, which has no
// files.checksum column.
extern const char kNewestPatchWithoutChecksum[];

// The ?1 and ?2 of the folder's names: the folder with one trailing
// backslash (none added when it ends with one), and that text with its last
// character raised by one.
struct FolderNameRange {
    explicit FolderNameRange(const wxString& folder);
    wxString lower;
    wxString upper;
};
