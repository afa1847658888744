// The known-folder manager: the folders this system knows by id, with their
// category, their current path (fixed and common folders) and their
// definition (per-user folders: the parent folder and the path below it).
//
// Fixed folders are those of folder_paths.h (Windows, system, program
// files, program data); per-user folders those of user_folders.h, each
// defined below the profile folder (FOLDERID_Profile) by its default place.
// The control panel is virtual. The manager is a plain object rather than a
// COM server: a definition holds its texts itself, so nothing is freed.
//
// Thread-safety: a manager may be used from any thread.
#pragma once

#include "platform/environment/folder_paths.h"
#include "platform/system/guid.h"

#include <algorithm>
#include <iterator>
#include <string>

enum KF_CATEGORY {
    KF_CATEGORY_VIRTUAL = 1,
    KF_CATEGORY_FIXED = 2,
    KF_CATEGORY_COMMON = 3,
    KF_CATEGORY_PERUSER = 4,
};

// FOLDERID_Profile {5E6C858F-0E22-4760-9AFE-EA3317B67173}.
extern const GUID FOLDERID_Profile;

struct KNOWNFOLDER_DEFINITION {
    KF_CATEGORY category;
    GUID fidParent;            // all zero without a parent
    std::wstring relativePath; // below the parent, "\"-separated
};

class KnownFolder {
public:
    KF_CATEGORY GetCategory() const { return definition.category; }
    // The current path of a fixed or common folder; E_FAIL for the others.
    HRESULT GetPath(std::wstring& path) const;
    const KNOWNFOLDER_DEFINITION& GetFolderDefinition() const { return definition; }

private:
    friend class KnownFolderManager;
    KNOWNFOLDER_DEFINITION definition{};
    int csidl = 0; // fixed and common folders
};

class KnownFolderManager {
public:
    // E_INVALIDARG for an id this system does not know.
    HRESULT GetFolder(const GUID& id, KnownFolder& folder) const;
};
