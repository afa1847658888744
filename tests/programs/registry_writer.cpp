// Writes one REG_DWORD from another process:
//     registry_writer [--anew] <key> <value> <number>
// With --anew the key is deleted first and made again.
#include "platform/registry/reg_key.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool anew = argc == 5 && std::strcmp(argv[1], "--anew") == 0;
    if (argc != 4 + anew)
        return 2;
    char** arguments = argv + anew;
    wxRegKey key(wxString::FromUTF8(arguments[1]));
    if (anew && !key.DeleteSelf())
        return 1;
    return key.Create() && key.SetValue(wxString::FromUTF8(arguments[2]), std::atol(arguments[3])) ? 0 : 1;
}
