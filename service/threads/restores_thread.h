// RestoresThread: seals the announcements the pipe clients offer, and works
// off the open restore requests they vouch for (restore_announcements.h)
// one after another, oldest first,
// started when a client announces a request (pipe code RestoreStart) and at
// service start. For each it has agent control start a RestoreAgent and
// waits until the restore's running lock is free again; it ends when no
// announced request is open. A request nobody announced is left for its
// announcement; the pass at service start refuses it (it may have been
// written by anyone who may write state.dat).
//
// The thread is detached and frees itself; RestoresThreadHolder is the
// application's record of it. The holder's lock is the application lock
// around the thread's check-and-create; the thread takes it out of the
// record when it ends, and a stop waits for that, so nobody ever holds a
// pointer to a thread that has freed itself.
//
// Thread-safety: the holder's members are safe from any thread.
#pragma once

#include "runtime/threads/stoppable_thread.h"

#include <condition_variable>
#include <mutex>

class RestoresThreadHolder;

class RestoresThread : public StoppableThread {
public:
    RestoresThread(RestoresThreadHolder& holder, bool serviceStart);
    // Leaves the holder's record.
    ~RestoresThread() override;

protected:
    ExitCode Work() override;

private:
    RestoresThreadHolder& holder;
    const bool serviceStart;
    // The thread left the holder's record itself and touches it no more.
    bool left = false;
};

class RestoresThreadHolder {
public:
    RestoresThreadHolder() = default;
    RestoresThreadHolder(const RestoresThreadHolder&) = delete;
    RestoresThreadHolder& operator=(const RestoresThreadHolder&) = delete;

    // Creates and runs a thread unless one exists; serviceStart for the
    // pass at service start.
    void StartIfNone(bool serviceStart = false);
    // Asks a running thread to stop and waits until it has ended.
    void Stop();

private:
    friend class RestoresThread;
    // Takes the thread out of the record unless an announcement waits to be
    // sealed; true when it did.
    bool LeaveIfIdle(RestoresThread* thread);
    void Ended(RestoresThread* thread);

    std::mutex lock;
    std::condition_variable ended;
    RestoresThread* thread = nullptr; // guarded by lock
};
