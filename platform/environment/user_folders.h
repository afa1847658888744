// A user's shell folders at their Linux places, as the shell-folder keys of
// the user's hive list them (system_keys.h) and the known-folder manager
// defines them (known_folders.h).
//
// The documents, desktop, downloads, music, pictures, videos and templates
// folders are the XDG user folders of ~/.config/user-dirs.dirs; a folder
// that file does not name is the default of xdg-user-dirs ("$HOME/Documents"
// ...). Application data is ~/.config, local application data
// ~/.local/share, the cache ~/.cache, the program groups
// ~/.local/share/applications and the startup folder ~/.config/autostart.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>
#include <vector>

struct UserFolderKind {
    const wchar_t* shellFolderValue; // the value name under "Shell Folders", or null
    const wchar_t* knownFolderId;    // the known folder's id without braces, or null
    const char* xdgName;             // "DOCUMENTS" for XDG_DOCUMENTS_DIR, or null
    const char* homeRelativePath;    // the default below the home folder
};

// Every kind, in a fixed order.
const std::vector<UserFolderKind>& GetUserFolderKinds();

struct UserFolder {
    const UserFolderKind* kind;
    std::wstring path; // Windows form
};

// The folders of the user whose home is the POSIX folder home; one per kind,
// in the order of GetUserFolderKinds. A folder without a Windows form on the
// drive map is left out. The caller reads the user's files as that user
// (FileSystemIdentity): the folder names come from the user's own file.
std::vector<UserFolder> GetUserFolders(const std::string& home);
