// SchedulerThread: the thread that starts backups when they are due, behind
// the network, power, idle and load gates. Not built yet: the thread logs
// that and ends; the stop routine joins it as it will the real one.
//
// Thread-safety: a joinable thread owned by the application object.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/stoppable_thread.h"

class SchedulerThread : public StoppableThread {
public:
    explicit SchedulerThread(SyncQueue<PipeMessageBase>* events);

protected:
    ExitCode Work() override;

private:
    SyncQueue<PipeMessageBase>* const events;
};
