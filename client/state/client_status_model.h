// A desktop program's copy of the service status: the service's status
// model (runtime/pipe/status_model.h), rebuilt from each snapshot the
// service sends on a new connection and folded with every plain event in
// between, guarded by a lock of its own. The pipe thread writes it before it
// posts the event of the message, so a handler that reads it sees at least
// the state that includes the message; the GUI thread reads it and adds the
// empty samples that let the rates fall while nothing arrives.
//
// Thread-safety: every member is safe from any thread; Read holds the lock
// while its function runs, so the function must not call back into the
// record.
#pragma once

#include "runtime/pipe/status_model.h"

#include <mutex>

class ClientStatusModel {
public:
    void Apply(const PipeMessage& event);
    void ApplyStateMessage(const StatePipeMessage& state);
    void AddEmptySamples();
    // Empties the restore meter when it holds samples, so that a rate
    // starts anew.
    void ClearRestoreMeter();

    // read(model) under the lock; returns what read returns.
    template <typename Function>
    auto Read(Function&& read) const
    {
        std::lock_guard guard(lock);
        return read(static_cast<const StatusModel&>(model));
    }

private:
    mutable std::mutex lock;
    StatusModel model; // guarded by lock
};
