/*
 * Lets an environment variable shorten a wait limit; an unset, unparsable, zero or not smaller
 * value changes nothing.
 */
#include "net/socket/socket_wait_limit.h"

#include <wx/utils.h>

DWORD ServerWaitLimit(DWORD limit)
{
    wxString text;
    unsigned long milliseconds = 0;
    if (wxGetEnv("VANTOR_SERVER_WAIT_MS", &text) && text.ToULong(&milliseconds) && milliseconds > 0 &&
        milliseconds < limit)
        return DWORD(milliseconds);
    return limit;
}
