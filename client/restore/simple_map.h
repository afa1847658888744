// The backup-set map of a backup (simple.map, written by each backup run
// and stored with it) as the system-state restore reads it back from a
// staging folder: the run's backup sets (categories: id, flags, name) and,
// per set, the paths it included.
//
// Text, UTF-8, lines ended by "\n" or "\r\n":
//   CATEGORIES
//   <id>:<flags in hexadecimal>|<name>      one per set
//   (empty line)
//   FILES
//   <path>|<id>[,<id>...]                    one per path
//   (empty line or end of file)
//
// Users: VssRestoreClient. Thread-safety: a plain value and a pure reader.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <vector>

struct SimpleMapCategory {
    wxString name;
    // Bit 1: the set's shadow-copy components are in the backup; bit 2:
    // its writer reported a failure.
    std::uint32_t flags = 0;
};

struct SimpleMap {
    std::map<std::int64_t, SimpleMapCategory> categories;
    // The category ids in file order, each once.
    std::vector<std::int64_t> categoryOrder;
    // Paths by set id, in id order and, within an id, in file order.
    std::multimap<std::int64_t, wxString> files;
};

// The largest simple.map read.
inline constexpr size_t kMaxSimpleMapBytes = size_t(1) << 30;

// Adds the file's categories and paths to map. False, logged, when the file
// cannot be read or breaks the format; map then holds what came before the
// fault.
bool ReadSimpleMap(const wxString& path, SimpleMap& map);
