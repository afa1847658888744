#include "platform/gdi/message_box.h"

#include "platform/base/last_error.h"
#include "platform/gdi/window_backend.h"

int MessageBoxW(void* parent, const wchar_t* text, const wchar_t* caption, unsigned type)
{
    const WindowBackend* backend = GetWindowBackend();
    if (!backend || !backend->messageBox) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return backend->messageBox(parent, text ? text : L"", caption ? caption : L"", type);
}
