// Writes one REG_DWORD from another process: registry_writer <key> <value> <number>.
#include "platform/registry/reg_key.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    wxRegKey key(wxString::FromUTF8(argv[1]));
    return key.Create() && key.SetValue(wxString::FromUTF8(argv[2]), std::atol(argv[3])) ? 0 : 1;
}
