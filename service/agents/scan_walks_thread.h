// ScanWalksThread: a backup run's full walks of the disk (scan_walks.h) on
// a thread of their own, started once the run has its configuration, so
// that they run while it synchronises the machine, the manifest and the
// change journal: those wait on the servers and the daemon, the walks on
// the disk, and neither needs the other.
//
// Thread-safety: the configuration belongs to the thread while it runs;
// the run reads or changes it again only once the thread ended. A stop
// request (StopAndJoin) ends the walks as their own stop does: the scan
// requests of a walk that did not end stay set.
#pragma once

#include "runtime/threads/stoppable_thread.h"

class ConfigurationStore;

class ScanWalksThread : public StoppableThread {
public:
    // sets, filesystem: which of the two full walks to make.
    ScanWalksThread(ConfigurationStore& configuration, bool sets, bool filesystem);

private:
    ExitCode Work() override;

    ConfigurationStore& configuration;
    const bool sets;
    const bool filesystem;
};
