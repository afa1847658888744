/*
 * Each method holds one mutex for a whole call into the status model, so a reader finds a message
 * applied completely or not at all.
 */
#include "client/state/client_status_model.h"

void ClientStatusModel::Apply(const PipeMessage& event)
{
    std::lock_guard guard(lock);
    model.Apply(event);
}

void ClientStatusModel::ApplyStateMessage(const StatePipeMessage& state)
{
    std::lock_guard guard(lock);
    model.ApplyStateMessage(state);
}

void ClientStatusModel::AddEmptySamples()
{
    std::lock_guard guard(lock);
    model.AddEmptySamples();
}

void ClientStatusModel::ClearRestoreMeter()
{
    std::lock_guard guard(lock);
    model.ClearRestoreMeter();
}
