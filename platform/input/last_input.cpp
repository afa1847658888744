#include "platform/input/last_input.h"

BOOL GetLastInputInfo(LASTINPUTINFO* info)
{
    if (!info || info->cbSize != sizeof(LASTINPUTINFO))
        return FALSE;
    info->dwTime = 0;
    return TRUE;
}
