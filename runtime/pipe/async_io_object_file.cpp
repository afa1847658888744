#include "runtime/pipe/async_io_object_file.h"

#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"

bool AsyncIOObjectFile::Open(const wxString& name)
{
    // No security quality of service: the service may act as the client.
    handle = CreatePipeFileW(name.wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    AssociateWithLoop();
    return true;
}
