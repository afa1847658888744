// SHA-1 digests as 40 lower-case hex digits.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

// Empty text when the digest library fails.
wxString ComputeSha1Hex(const ByteBuffer& data);

// The digest of the text's UTF-8 bytes.
wxString ComputeSha1HexOfText(const wxString& text);
