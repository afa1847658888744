// The account credential of the servers' requests: base64 of the user text,
// ":" and the password bytes. With hashUser the user text is the SHA-1 of
// the user name (40 lower-case hex digits), so that the name itself never
// travels; every request of the service sets it.
//
// Thread-safety: keeps no state.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

wxString BuildBasicCredential(const wxString& userName, const ByteBuffer& password, bool hashUser);
