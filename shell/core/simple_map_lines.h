// The lines of a local simple.map copy as the namespace folder reads them
// (the format: client/restore/simple_map.h). The copy comes from the
// servers: a line that breaks the format is passed over or ends the
// reading, never trusted.
//
// Thread-safety: pure functions; a stream belongs to its reader's thread.
#pragma once

#include "client/restore/simple_map.h"
#include "runtime/streams/win32_input_stream.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// The longest line read; a longer one ends the reading.
inline constexpr std::size_t kSimpleMapMaxLine = std::size_t(1) << 20;

// The copy opened for reading (shared read, existing file, no link
// followed); null with the last error when it cannot be.
std::unique_ptr<wxWin32InputStream> OpenSimpleMapCopy(const wxString& path);

// "<id>[:<flags in hexadecimal>]|<name>": false for a line without "|" or
// whose id is no decimal number; the flags are 0 without a ":" before the
// "|".
bool ParseSimpleMapCategoryLine(const char* line, std::size_t length, std::int64_t& id, SimpleMapCategory& category);
// Every category of the copy's CATEGORIES section, a later line of an id
// replacing an earlier one; false when the copy cannot be opened or does
// not begin with "CATEGORIES", and false with none at a line too long.
bool ReadSimpleMapCategories(const wxString& path, std::map<std::int64_t, SimpleMapCategory>& categories);

// "<path>|<id>[,<id>...]": false for a line without "|"; listed tells
// whether one of the ids is id.
bool ParseSimpleMapFileLine(const char* line, std::size_t length, std::int64_t id, wxString& path, bool& listed);
