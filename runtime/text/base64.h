// Base64 with the standard alphabet and "=" padding, without line breaks.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

wxString EncodeBase64(const ByteBuffer& data);

// Base64 of the text's UTF-8 bytes.
wxString EncodeBase64Text(const wxString& text);

// Decodes groups of four characters. A group gives three bytes, two with one
// "=" in it, one with two. A character outside the alphabet counts as zero
// bits rather than being skipped, and a short last group is filled with zero
// bits (so "YQ" gives three bytes). Never fails.
ByteBuffer DecodeBase64(const wxString& text);
