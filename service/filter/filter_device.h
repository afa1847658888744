// The service's side of the filter driver's control device "\\.\%sfilter"
// (filter_interface.h): the five control requests, and the two path-list
// files that tell the driver which paths to watch (".flt") and which to
// leave alone (".blk"), computed from the backup sets and the
// always-excluded list.
//
// The device is opened for each request and closed right after it. Every
// request fails with a log line and its failure value; nothing is retried
// here. A list file that cannot be written leaves the driver's previous
// list in place.
//
// Users: the filter handler (status, log rotation, version), the control
// handler's standby pass and the backup run (path lists).
// Thread-safety: safe from any thread; one process-wide lock (the device
// lock) serialises all requests from opening the device to closing it.
#pragma once

#include "runtime/filter/filter_interface.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/string.h>

#include <cstdint>

class ConfigurationStore;

// The device opens (and is closed again): the driver is there.
bool CanOpenFilterDevice();

// The driver's version, (second word << 32) | first word; 0 when the device
// cannot be opened or the request fails.
std::int64_t GetFilterVersion();

// Makes the driver log into newPath; previousPath gets the log it wrote so
// far (empty when it named none).
[[nodiscard]] bool SetFilterLogFile(const wxString& newPath, wxString& previousPath);

// Hands the driver a watch list, or with exclusion an exclusion list.
[[nodiscard]] bool SetFilterPathFile(const wxString& path, wxString& previousPath, bool exclusion);

// The driver's status and detail words; status -2 when the device cannot
// be opened, -3 when the request fails.
void GetFilterStatus(std::int32_t& status, std::uint32_t& detail);

// Writes the watch list (or with exclusion the exclusion list) to the
// Windows folder through a temporary file and hands it to the driver. Each
// path becomes a line "device:path" of its device path; paths whose device
// or path is unknown are left out.
[[nodiscard]] bool WriteFilterPathFile(const PathSet& paths, bool exclusion);

// Computes and installs both lists: the watch list holds extraPaths, every
// path that a selected normal backup set or the file-system selection marks
// whole (states 6 and 7) and every volume root they mark at all, network
// paths left out; the exclusion list holds the always-excluded paths and
// the volume roots excluded whole.
[[nodiscard]] bool UpdateFilterPaths(ConfigurationStore& configuration, const PathSet& extraPaths);
