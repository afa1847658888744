// RestoreAgent: the run of one restore request, started by agent control
// for the oldest open request with the key chosen for its data. The run
// itself is not built yet: the agent logs that and ends.
//
// Thread-safety: a thread of its own.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "service/agents/service_agent.h"
#include "stores/restores/restore_file.h"

#include <openssl/blowfish.h>

#include <cstdint>
#include <vector>

struct RestoreRequest {
    std::int64_t restoreId = 0;
    wxString machineId;
    std::vector<RestoreFile> files;
    bool internal = false;
    // The account the files are written as; -1 for a request stored
    // before requesters were recorded.
    std::int64_t requester = -1;
};

class RestoreAgent : public ServiceAgent {
public:
    RestoreAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, RestoreRequest request,
                 const BF_KEY& key);

protected:
    ExitCode RunAgent() override;

private:
    SyncQueue<PipeMessageBase>* const events;
    const RestoreRequest request;
    const BF_KEY key;
};
