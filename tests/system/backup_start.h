// Starting a backup right after another: the service gives the backup lock
// up only after the previous run's last log line and its update step (and
// sends event 1 after that), and drops a start command that comes before
// (it logs the refusal at the info level), so the start is sent again, on a
// refusal or after a second without a run, until the log shows a run that
// began.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "tests/support/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline size_t CountInLog(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// log: the service's log text; sentAt, when given, gets the time the
// start command that started the run was sent. Gives up (a test failure)
// after 60 s.
inline void StartBackupWhenIdle(const ServiceClient& client, const std::function<std::string()>& log,
                                std::chrono::steady_clock::time_point* sentAt = nullptr)
{
    const std::string refusal = "Attempted to start backup while already running";
    const std::string start = "Starting backup:";
    for (int waited = 0; waited < 6000;) {
        const std::string before = log();
        const size_t refused = CountInLog(before, refusal);
        const size_t started = CountInLog(before, start);
        if (sentAt)
            *sentAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
        for (const int sent = waited; waited < 6000 && waited - sent < 100; ++waited) {
            const std::string now = log();
            if (CountInLog(now, start) > started)
                return;
            if (CountInLog(now, refusal) > refused)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ADD_FAILURE() << "no backup started";
}
