// One agent of agent control (agent_control.h): its running lock and the
// agent object last started, which is kept after its run until the next
// start or stop frees it.
//
// The running lock is a semaphore of count 1, because the agent that a
// start launched releases it on its own thread at the end of its run.
// Starting and stopping may run on several threads at once: each takes the
// object lock first (a start only tries it, so it never waits) and tests
// the running lock under it, so that the agent object and whether it runs
// are one state. A stop can then never stop a finished agent while a start
// launches the next one.
//
// Thread-safety: every member is safe from any thread.
#pragma once

#include "runtime/threads/thread_annotations.h"
#include "service/agents/service_agent.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <functional>
#include <mutex>
#include <optional>

class AgentSlot {
public:
    // name: as the log lines say it ("backup", "restore", "bandwidth test",
    // "VSS Restore").
    explicit AgentSlot(const wxString& name) : name(name), runningLock(1, 1) {}
    AgentSlot(const AgentSlot&) = delete;
    AgentSlot& operator=(const AgentSlot&) = delete;
    // Stops a running agent (without a cancel code) and frees the object.
    ~AgentSlot();

    using Factory = std::function<ServiceAgent*(wxSemaphore& runningLock)>;

    // Takes the running lock without waiting ("Attempted to start %s while
    // already running" when busy: false), frees the previous agent, makes
    // the new one and runs it. An agent that cannot be run is freed and the
    // lock released (false).
    bool Start(const Factory& create);
    // The same without the busy log line, for a start that is decided after
    // the lock was taken: create may give null (nothing to start), which
    // releases the lock.
    bool StartQuietly(const Factory& create);

    // Stops a running agent: stores the cancel code in it (when given),
    // asks it to end, waits and frees it; the agent releases the lock. With
    // no agent running, frees a finished one and logs "Attempted to stop %s
    // while not running".
    void Stop(std::optional<std::int32_t> cancelCode);

    // The running lock, for a caller that only needs to know that no agent
    // runs meanwhile (TryWait, then Post).
    wxSemaphore& GetRunningLock() { return runningLock; }

private:
    void FreeAgent() REQUIRES(objectLock);
    // REQUIRES: the running lock taken.
    bool Launch(const Factory& create) REQUIRES(objectLock);
    bool StartLocked(const Factory& create, bool quiet);

    const wxString name;
    wxSemaphore runningLock;
    std::mutex objectLock;
    ServiceAgent* agent GUARDED_BY(objectLock) = nullptr;
};
