// The client end of the service pipe, opened by name.
//
// Thread-safety: used on the loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_handle.h"

#include <wx/string.h>

class AsyncIOObjectFile : public AsyncIOObjectHandle {
public:
    // Opens the pipe for reading and writing, overlapped, without sharing;
    // false when nobody serves it (or every instance is busy). An opened
    // handle is bound to the loop; a failed binding is logged and the open
    // still counts. REQUIRES: no handle yet; the process's loop exists.
    bool Open(const wxString& name);
};
