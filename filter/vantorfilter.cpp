// vantorfilter: the change-tracking daemon (filter_daemon.h). Runs as root
// under systemd; "--inotify" watches with inotify alone.
#include "filter/filter_daemon.h"
#include "runtime/branding/branding_library.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    FilterDaemonOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inotify") == 0) {
            options.inotifyOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--inotify]\n", argv[0]);
            return 2;
        }
    }
    // The log and the socket hold every user's file names: root's alone.
    umask(077);
    LoadBrandingLibrary();
    if (!GetBrandingLibrary()) {
        std::fprintf(stderr, "<3>oem.dll Not Found\n");
        return 2;
    }
    InitBrandingInfo();
    FilterDaemon daemon(options);
    return daemon.Run();
}
