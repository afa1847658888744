/*
 * A thread body that logs one warning and returns at once, leaving the events queue untouched.
 */
#include "service/threads/scheduler_thread.h"

#include "runtime/log/log.h"

SchedulerThread::SchedulerThread(SyncQueue<PipeMessageBase>* events)
    : StoppableThread(wxTHREAD_JOINABLE), events(events)
{
}

wxThread::ExitCode SchedulerThread::Work()
{
    LogWarning("No backups are scheduled: this version has no scheduler.");
    return nullptr;
}
