/*
 * Destroys kernel objects through their handles, turning away the two values that name none.
 */
#include "platform/base/close_handle.h"

#include "platform/base/last_error.h"

BOOL CloseHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}
