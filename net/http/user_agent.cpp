/*
 * Builds the text afresh on each call; nothing is cached here.
 */
#include "net/http/user_agent.h"

#include "runtime/branding/branding_library.h"

wxString BuildUserAgent()
{
    return wxString::Format(L"%s-windows/%s", GetProductPrefix(), FormatProductVersion(L'.'));
}
