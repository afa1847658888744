// The parser of the HTTP API's "OK" and "ERROR: <code text>" replies into
// the system's result codes (runtime/results/result_codes.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include "runtime/results/result_codes.h"

#include <wx/string.h>

// "OK" in any case gives ResultCode::Ok; "ERROR: " (with case) and a code
// text of the table (compared in upper case) gives that code; otherwise
// UnrecognizedResponse or UnknownServerError, logged.
std::int32_t ParseServerReply(const wxString& reply);
