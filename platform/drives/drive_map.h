// The drive map: where the drives and shares of Windows-form paths live.
//
// Drive C: is the directory named by the environment variable VANTOR_ROOT
// (default "/"). Pointing it at a temporary folder gives a test, or an
// unprivileged user, a whole machine of its own. The file C:\etc\drivemap
// adds further drives and share roots, one per line:
//     D: /srv/data
//     \\srv\share /mnt/share
// When C: is not "/", Z: is "/" unless the file says otherwise, so that every
// Linux path has a Windows form. Paths stay in Windows form everywhere above
// platform/; translation happens only here.
#pragma once

#include <string>
#include <vector>

struct DriveMapping {
    std::wstring windowsRoot; // "C:" or "\\srv\share"
    std::string posixRoot;    // absolute, without a trailing slash ("" for "/")
};

// Translates a Windows-form path (drive, "\\?\" and UNC forms, relative
// paths against the current directory) to a POSIX path. "." and ".." are
// resolved. Fails with ERROR_PATH_NOT_FOUND for an unmapped drive or share
// and ERROR_INVALID_NAME for a name no Windows path may hold.
bool ToPosixPath(const std::wstring& windowsPath, std::string& posixPath);

// Whether c separates two components of a Windows-form path: "\" and, as
// on Windows, "/". Every rule about a path's components splits with it, so
// that a check and the translation see the same components.
bool IsPathSeparator(wchar_t c);

// True when ToPosixPath keeps every component of windowsPath after its
// root: none is "." or "..", and each is a name it can translate; so where
// the root is mapped, the POSIX path lies below the translation of every
// folder the Windows path names. A file named by someone else (a server's
// manifest, a restore request) is written only under a path that passes.
bool KeepsEveryComponent(const std::wstring& windowsPath);

// Translates an absolute POSIX path to its Windows form through the mapping
// with the longest matching root.
bool FromPosixPath(const std::string& posixPath, std::wstring& windowsPath);

// The POSIX directory of drive C:.
std::string GetMachineRoot();

// The mappings in force, C: first.
std::vector<DriveMapping> GetDriveMappings();

// Reads VANTOR_ROOT and the drive-map file again (tests change the root).
void ReloadDriveMap();
