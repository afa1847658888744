/*
 * A thread that logs one warning and ends, posting nothing to the queue it is given.
 */
#include "service/threads/nla_thread.h"

#include "runtime/log/log.h"

NlaThread::NlaThread(SyncQueue<PipeMessageBase>* events) : StoppableThread(wxTHREAD_JOINABLE), events(events)
{
}

wxThread::ExitCode NlaThread::Work()
{
    LogWarning("Network connectivity is not monitored: this version has no network monitor.");
    return nullptr;
}
