// vantorupdate UPDATE: the elevated side of a client update, started by the
// status program through pkexec with the POSIX path of a downloaded update
// (run_checked_update.h). It loads the branding module beside it for the
// product's version and names.
#include "platform/drives/drive_map.h"
#include "runtime/branding/branding_library.h"
#include "runtime/updates/downloaded_update.h"
#include "status/elevated/run_checked_update.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantorupdate UPDATE\n");
        return 2;
    }
    LoadBrandingLibrary();
    if (!GetBrandingLibrary()) {
        std::fprintf(stderr, "vantorupdate: no branding module beside the program\n");
        return 1;
    }
    InitBrandingInfo();
    std::wstring update;
    if (!FromPosixPath(argv[1], update)) {
        std::fprintf(stderr, "vantorupdate: %s lies outside the machine's drives\n", argv[1]);
        return 1;
    }
    return RunCheckedUpdate(update, GetUpdateKeyPath());
}
