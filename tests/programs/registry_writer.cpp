// Writes one value from another process:
//     registry_writer [--anew] <key> <value> <number>     a REG_DWORD
//     registry_writer [--anew] <key> <value> -s <text>    a REG_SZ
// With --anew the key is deleted first and made again.
#include "platform/registry/reg_key.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool anew = argc > 1 && std::strcmp(argv[1], "--anew") == 0;
    char** arguments = argv + anew;
    const int count = argc - anew;
    const bool text = count == 5 && std::strcmp(arguments[3], "-s") == 0;
    if (count != 4 && !text)
        return 2;
    wxRegKey key(wxString::FromUTF8(arguments[1]));
    if (anew && !key.DeleteSelf())
        return 1;
    if (!key.Create())
        return 1;
    const wxString name = wxString::FromUTF8(arguments[2]);
    const bool written =
        text ? key.SetValue(name, wxString::FromUTF8(arguments[4])) : key.SetValue(name, std::atol(arguments[3]));
    return written ? 0 : 1;
}
