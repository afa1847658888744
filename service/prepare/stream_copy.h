// Copying between the streams of an encoder chain in large pieces, so that
// every stage sees few, long calls, through a buffer that the calling
// thread keeps for its lifetime.
#pragma once

#include <wx/stream.h>

#include <cstdint>

// Copies from source to sink until the source ends, or at most limit bytes
// (negative: no limit). False when the source reports a read error or the
// sink takes fewer bytes than given; copied receives the bytes copied.
bool CopyStream(wxInputStream& source, wxOutputStream& sink, std::int64_t limit, std::int64_t* copied = nullptr);
