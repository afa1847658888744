// An event handler that records every event queued to it, as a short text,
// for tests of what the pipe thread delivers. Events arrive on the pipe
// thread; the test reads them on its own.
#pragma once

#include "client/pipe/pipe_events.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RecordingHandler : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        const std::unique_ptr<wxEvent> owned(event);
        std::lock_guard guard(mutex);
        events.push_back(Describe(*event));
        changed.notify_all();
    }

    // The first count events, waiting for them up to a minute; fewer when
    // they do not come.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= count; });
        return std::vector<std::string>(events.begin(), events.begin() + std::min(count, events.size()));
    }

    // The events once done(events) holds, waiting up to a minute; what has
    // come by then otherwise.
    std::vector<std::string> WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(events); });
        return events;
    }

    std::vector<std::string> Events()
    {
        std::lock_guard guard(mutex);
        return events;
    }

    // "connected", "disconnected", "state <first value>", "plain <code> <text>",
    // "update <text>", "login <result> <quota> <used> <type>", "token <result> <text>".
    static std::string Describe(const wxEvent& event)
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_SERVICE_CONNECTION)
            return static_cast<const wxServiceConnectionEvent&>(event).GetDisconnected() ? "disconnected"
                                                                                         : "connected";
        if (type == wxEVT_STATE_PIPE_MESSAGE) {
            const StatePipeMessage* state = static_cast<const wxStatePipeMessageEvent&>(event).GetMessage();
            return "state " + (state && !state->values.empty() ? std::to_string(state->values[0]) : std::string());
        }
        if (type == wxEVT_PIPE_MESSAGE) {
            const PipeMessage* message = static_cast<const wxPipeMessageEvent&>(event).GetMessage();
            return "plain " + std::to_string(int(message->code)) + " " + message->text.ToStdString();
        }
        if (type == wxEVT_UPDATE_PIPE_MESSAGE)
            return "update " + static_cast<const wxUpdatePipeMessageEvent&>(event).GetMessage()->text.ToStdString();
        if (type == wxEVT_LOGIN_RESULT) {
            const auto& login = static_cast<const wxLoginResultEvent&>(event);
            return "login " + std::to_string(login.GetResult()) + " " + std::to_string(login.GetQuota()) + " " +
                   std::to_string(login.GetQuotaUsed()) + " " + std::to_string(login.GetEncryptionType());
        }
        if (type == wxEVT_LOGIN_TOKEN_RESULT) {
            const auto& token = static_cast<const wxLoginTokenResultEvent&>(event);
            return "token " + std::to_string(token.GetResult()) + " " + token.GetText().ToStdString();
        }
        return "other";
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};
