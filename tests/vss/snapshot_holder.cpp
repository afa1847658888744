// Takes a snapshot of one volume and holds it until it is killed:
// snapshot_holder <volume root>. Writes "ready" to standard error once
// the snapshot exists.
#include "runtime/branding/branding_library.h"
#include "vss/session/vss_backup.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    LoadBrandingLibrary();
    InitBrandingInfo();
    VssBackup session;
    if (!session.InitializeForBackup() || !session.StartSnapshotSet(false) ||
        !session.AddToSnapshotSet(wxString::FromUTF8(argv[1])) || !session.DoSnapshotSet())
        return 3;
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    for (;;)
        pause();
}
