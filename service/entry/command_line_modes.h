// The command-line modes of the service host: argv[1] names the mode,
// matched exactly but without regard to case; most send one or more
// messages to the running service and end. Exit codes per mode:
//   /d                     console mode: 0 after a clean stop, 1 start failed
//   /testbandwidth         BandwidthTestStart: 0 sent, 1 not
//   /backup [/nostatus|/status]  BackupStart (-1, 1, else 0): 0 sent, 1 not
//   /cancel                BackupStop, RestoreStop, BandwidthTestStop: 0 all sent, 1 not
//   /secureservice         the least-privilege set-up: 0 done, 1 failed
//   /restore path time destination  one-file restore (one_file_restore.h); 1 wrong count
//   /setproxyauth password SetProxyAuthInfo: 0 sent, 2 not, 1 wrong count
//   /vssinfo               the writer report: 0 written, 1 not
//   /extractkey file       ExtractUserKey: 0 sent, 1 not or wrong count, 2 not an administrator
//   /wts pid value process the session idle reporter (session_idle_reporter.h):
//                          0 service ended, 2 not attached; 1 wrong count
//   /userdisplayname name  stores the name: 0
// An unknown mode gives -1.
//
// Thread-safety: on the process's main thread, once.
#pragma once

#include <string>
#include <vector>

// REQUIRES: at least two arguments, the branding library loaded.
int RunCommandLineMode(const std::vector<std::wstring>& arguments);
