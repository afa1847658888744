/*
 * Keeps two states of a worker: the stop event, which SetStopEvent changes together with the stop
 * source under stopMutex, and the end of the work, under endMutex. Entry runs Work, resets the
 * event and only then reports the end.
 */
#include "runtime/threads/stoppable_thread.h"

#include "runtime/threads/stop_utils.h"

#include <chrono>

StoppableThread::StoppableThread(wxThreadKind kind)
    : wxThread(kind)
{
}

wxThreadError StoppableThread::RequestStop(ExitCode* exitCode, wxThreadWait waitMode)
{
    return StopAndJoin(*this, exitCode, waitMode);
}

void StoppableThread::AskToStop()
{
    SetStopEvent(true);
}

bool StoppableThread::IsStopEventSet()
{
    std::lock_guard lock(stopMutex);
    return stopEventSet;
}

bool StoppableThread::WaitForStop(unsigned long milliseconds)
{
    std::unique_lock lock(stopMutex);
    // wait_for returns the predicate's value, so an event already set gives false without waiting.
    return !stopChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopEventSet; });
}

std::stop_token StoppableThread::GetStopToken()
{
    // Locked because a reset replaces stopSource; a token handed out earlier stays with the old
    // source.
    std::lock_guard lock(stopMutex);
    return stopSource.get_token();
}

wxThread::ExitCode StoppableThread::Entry()
{
    const ExitCode exitCode = Work();
    SetStopEvent(false);
    {
        MutexLock guard(endMutex);
        workEnded = true;
    }
    endChanged.notify_all();
    return exitCode;
}

bool StoppableThread::WaitForEndUnlessStopped(unsigned long milliseconds)
{
    MutexLock guard(endMutex);
    return WaitUnlessStopped(endChanged, guard, milliseconds, [this]() REQUIRES(endMutex) { return workEnded; });
}

void StoppableThread::OnDelete()
{
    SetStopEvent(true);
}

void StoppableThread::SetStopEvent(bool set)
{
    {
        std::lock_guard lock(stopMutex);
        stopEventSet = set;
        if (set)
            stopSource.request_stop();
        else if (stopSource.stop_requested())
            stopSource = std::stop_source();
    }
    // A reset wakes nobody, since waiters wait only for a set event.
    if (set)
        stopChanged.notify_all();
}
