// The change-tracking daemon: on Linux it stands for the filter driver. It
// serves the driver's device "\\.\%sfilter" (runtime/filter/filter_interface.h)
// to root alone, watches the paths of the watch list the service
// hands it, less those of the exclusion list, and appends one line per
// file operation to the log file the service names, in the driver's log
// format. It keeps logging while the service is stopped.
//
// Watching uses fanotify marks on whole file systems (FAN_MARK_FILESYSTEM,
// with directory handles and names, FAN_REPORT_DFID_NAME); a folder that
// fanotify cannot mark, or a kernel without it, is watched with recursive
// inotify, which the daemon says in its own log (standard error, the
// journal under systemd). fanotify gives no write offsets: a modified file
// gives a WRITE over its whole current size, and a TRUNCATE when it shrank
// since its last event; events merged in the kernel's queue are resolved
// by looking at the file when they are read.
//
// STARTUP is logged when the daemon starts and SHUTDOWN only on a clean
// stop, so a crash shows in the log as a gap, as do lost events (a full
// queue, a log that could not be written): a STARTUP line without
// SHUTDOWN before it, stamped with the time from which changes may be
// missing. Before it answers "set log file" the daemon reads every event
// queued, so the old log holds every write that returned before.
//
// Events are read in batches, at most 20 ms after the first of a batch
// arrived, each drain taking only what was queued when it began, so that
// the device is served between drains however busy the file system is. A
// failure to wait for events ends the daemon with a gap in the log and a
// non-zero exit, never as a clean stop.
//
// Thread-safety: the daemon is one thread; every class here belongs to it.
#pragma once

#include "filter/change_recorder.h"
#include "filter/change_source.h"
#include "filter/filter_device_requests.h"
#include "filter/filter_log_writer.h"
#include "filter/watch_lists.h"
#include "platform/devices/device_server.h"

#include <cstdint>
#include <memory>

struct FilterDaemonOptions {
    // Watch with inotify even where fanotify could.
    bool inotifyOnly = false;
};

class FilterDaemon {
public:
    explicit FilterDaemon(const FilterDaemonOptions& options);
    ~FilterDaemon();
    FilterDaemon(const FilterDaemon&) = delete;
    FilterDaemon& operator=(const FilterDaemon&) = delete;

    // Serves the device until SIGTERM or SIGINT; 0 after a clean stop, 1
    // when the device cannot be served or waiting for events failed (the
    // log then ends in a gap).
    int Run();

private:
    // Reads the events queued when it begins into the log.
    void Drain();
    // epoll_ctl, its failure said on standard error.
    static bool Poll(int poller, int operation, int descriptor, std::uint32_t events);
    // Watches what the lists name now.
    void Rewatch();

    FilterLogWriter log;
    WatchLists lists;
    ChangeRecorder recorder;
    std::unique_ptr<ChangeSource> fanotify;
    std::unique_ptr<ChangeSource> inotify;
    FilterDeviceRequests requests;
    DeviceListener listener;
};
