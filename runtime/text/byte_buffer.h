// Byte data: the base library's reference-counted growable buffer. A new
// buffer holds 1024 bytes; one that runs out grows to the need plus 1024.
// Copies share the bytes.
#pragma once

#include <wx/buffer.h>

using ByteBuffer = wxMemoryBuffer;
