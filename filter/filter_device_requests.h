// The daemon's answers to the five control requests of the filter device
// (runtime/filter/filter_interface.h). Every request first reads the queued
// events into the log, so that an answer reflects every write that
// returned before it. The paths of the log and of both lists are kept in
// the registry (the driver's "Parameters" key), so that a restarted daemon
// logs on into the same file and watches the same paths.
#pragma once

#include "filter/filter_log_writer.h"
#include "filter/watch_lists.h"
#include "platform/devices/device_server.h"

#include <functional>

class FilterDeviceRequests {
public:
    FilterDeviceRequests(FilterLogWriter& log, WatchLists& lists, std::function<void()> drain,
                         std::function<void()> rewatch)
        : log(log), lists(lists), drain(std::move(drain)), rewatch(std::move(rewatch))
    {
    }

    // Reopens the log and reloads the lists that were in force.
    void Restore();
    DeviceReply Answer(const DeviceRequest& request);

private:
    DeviceReply SetLogFile(const wxString& path);
    DeviceReply SetList(const wxString& path, bool exclusion);

    FilterLogWriter& log;
    WatchLists& lists;
    std::function<void()> drain;
    std::function<void()> rewatch;
    wxString watchList;
    wxString exclusionList;
};

// The daemon's own version: major and minor in the second word.
constexpr std::uint32_t kFilterDaemonVersionFirst = 0x00000000;
constexpr std::uint32_t kFilterDaemonVersionSecond = 0x00010009;
