// The merge of a server configuration (a downloaded database with the
// tables of conf.dat) into the local configuration. Table by table it
// decides whether the server's content replaces the local one: the
// file-system selection and the backup sets when the caller forces it or
// options.forcefs / options.forcesets is set on either side, otherwise
// only the sets that either side marks as forced; the parameters always.
// On the way it may install the machine's encryption key that the server
// configuration names, and it marks what must be scanned again.
//
// Users: the backup run after each configuration request, and the login
// thread (with force set). The encryption key may have to be fetched over
// HTTPS, which lives above this layer: the caller passes the download.
//
// Every copy step is one transaction on the target with the source
// attached by a bound path; SQL never carries text of the server's.
//
// Thread-safety: runs on the caller's thread; conf.dat is shared through
// SQLite's file locks.
#pragma once

#include "platform/files/files.h"

#include <wx/string.h>

#include <cstdint>

class ConfigDb;

// Results of ApplyServerConfiguration.
namespace MergeResult {
constexpr std::int32_t Merged = 0;
constexpr std::int32_t CopyFailed = 1;            // a copy step failed; the merge is to be tried again
constexpr std::int32_t UpgradeRequired = 15;      // the configuration needs a newer client
constexpr std::int32_t KeyNotObtained = -19;
constexpr std::int32_t SourceUnusable = -20;
constexpr std::int32_t TargetUnusable = -21;
} // namespace MergeResult

// GET requestTarget from host:port over verified TLS into file; 0 when a
// reply came, else a result code.
using KeyDownloadFunction = std::int32_t (*)(const wxString& host, int port, const wxString& requestTarget,
                                              HANDLE file);

// Merges the configuration at sourcePath into targetPath (conf.dat when
// empty). A copy step that fails leaves its tables as they were and makes
// the result CopyFailed, with the stored configuration time reset so that
// the next configuration request downloads again.
std::int32_t ApplyServerConfiguration(const wxString& sourcePath, const wxString& targetPath, bool force,
                                      KeyDownloadFunction downloadKey);

// The copy steps; each closes the source's connection while it is attached.
bool CopyServerFilesystem(ConfigDb& source, ConfigDb& target);
bool CopyServerSets(ConfigDb& source, ConfigDb& target);
bool MergeForcedSets(ConfigDb& source, ConfigDb& target);
bool CopyServerParams(ConfigDb& source, ConfigDb& target);

// The guid and folder of every set item under "VSS\", joined, by guid and
// folder; empty on error.
wxString ComputeVssSetChecksum(ConfigDb& configuration);
