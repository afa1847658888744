// A worker thread with a stop event: a manual-reset event that is set when
// the thread is asked to stop (Delete, or RequestStop, which also joins it)
// and reset when its work ends. SleepUnlessStopped waits on the event, so a
// stop request ends a long wait at once instead of at the next poll.
// AskToStop sets the event without wxThread::Delete, which waits for a
// joinable thread; IsStopRequested reads the event, so the thread sees
// either kind of request.
//
// Thread-safety: RequestStop, AskToStop and Delete are called from another
// thread, as wxThread requires; WaitForStop, IsStopEventSet and
// WaitForEndUnlessStopped from any thread.
#pragma once

#include "runtime/threads/mutex.h"

#include <wx/thread.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>

class StoppableThread : public wxThread {
public:
    explicit StoppableThread(wxThreadKind kind = wxTHREAD_DETACHED);

    // Asks the thread to stop: sets the stop event and deletes the thread as
    // wxThread::Delete does; a joinable thread is joined, ended or not
    // (StopAndJoin).
    wxThreadError RequestStop(ExitCode* exitCode = nullptr, wxThreadWait waitMode = wxTHREAD_WAIT_DEFAULT);

    // Sets the stop event and returns at once: the thread sees the request
    // (IsStopRequested, its waits) and ends in its own time; a later
    // RequestStop joins it. For a caller that must not wait for the end.
    void AskToStop();
    // Whether the stop event is set (asked and not yet ended).
    bool IsStopEventSet();

    // Waits at most the given time for the stop event: true when the time
    // passed, false when the event was set.
    bool WaitForStop(unsigned long milliseconds);

    // Requested together with the stop event, so that a wait on another
    // condition (WaitUnlessStopped) ends with it too.
    std::stop_token GetStopToken();

    // From the thread that runs it: waits until its work has ended (true;
    // Wait then joins at once) or the calling thread is asked to stop or
    // the time passes (false).
    bool WaitForEndUnlessStopped(unsigned long milliseconds);

protected:
    // The thread's work, in place of wxThread::Entry.
    virtual ExitCode Work() = 0;

private:
    ExitCode Entry() final;
    // wxThread::Delete calls this after marking the thread for deletion and
    // before waiting for it, so the event is set for Delete as well as for
    // RequestStop, and before a detached thread can end and free itself.
    void OnDelete() final;
    void SetStopEvent(bool set);

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopEventSet = false; // guarded by stopMutex
    // Guarded by stopMutex; a fresh one when the event is reset, since a
    // stop source cannot be taken back.
    std::stop_source stopSource;

    Mutex endMutex;
    std::condition_variable_any endChanged;
    bool workEnded GUARDED_BY(endMutex) = false;
};
