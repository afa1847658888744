// Appends numbered lines to the shared log: log_writer <count> <tag>.
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!GetBrandingLibrary() || !OpenLogFile())
        return 3;
    const int count = std::atoi(argv[1]);
    for (int i = 0; i < count; ++i)
        LogMessage("line %d from %s", i, argv[2]);
    CloseLogFile();
    return 0;
}
