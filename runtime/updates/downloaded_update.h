// A client update as the service leaves it in the update folder
// (GetUpdateFolder), and the check every side makes before it is run: the
// service before it offers it, the status program before it asks for it
// to run, and the elevated helper before it runs a copy of what it read.
//
// The service writes three files, each under a temporary name first and
// renamed only once checked, so that no name that was checked ever names
// other bytes:
//     <prefix>-update-<SHA-256 of the manifest>.<extension of its name>
//         the update, read-only and executable for everyone (0555)
//     <that name>.manifest      the signed manifest (update_manifest.h), 0444
//     <that name>.manifest.sig  its detached signature, 0444
// The name holds the manifest's digest and the manifest the update's, so a
// name stands for one release with one set of arguments.
//
// Thread-safety: pure functions; the branding library must be loaded.
#pragma once

#include "runtime/updates/update_manifest.h"

#include <wx/string.h>

#include <string>

constexpr std::size_t MaxUpdateSize = 512 * 1024 * 1024;

// The file name the update of a manifest takes; empty when the manifest's
// name has no extension of letters and digits.
wxString DownloadedUpdateName(const std::string& manifestText, const UpdateManifest& manifest);

struct CheckedUpdate {
    std::string posixPath;
    std::string contents; // the update's bytes as they were checked
    UpdateManifest manifest;
};

// Checks the update at path (Windows form): in the update folder, which
// nobody but root and the caller can change, under its name for the
// manifest beside it, each file trusted (trusted_file.h), the manifest
// signed by the key in keyPath (Windows form) and the bytes read its
// digest. False with the reason otherwise.
bool CheckDownloadedUpdate(const wxString& path, const wxString& keyPath, CheckedUpdate& update, wxString& reason);

// True when command (a Windows command line) starts the update at path
// with exactly the arguments of its manifest, none added, dropped or moved.
bool IsSignedUpdateCommand(const wxString& command, const wxString& path, const UpdateManifest& manifest);

// Installed beside the running program: the public key "update-key.pem",
// and the elevated helper "<prefix>update" that runs a checked update.
wxString GetUpdateKeyPath();
wxString GetUpdateHelperPath();
