/*
 * Takes a state message from the model to decide whether a preparing rate applies, and reads it
 * from the preparation meter if so.
 */
#include "status/app/transfer_rates.h"

#include "runtime/pipe/status_model.h"

namespace {

constexpr unsigned RecentWindowMilliseconds = 5000;

} // namespace

float UpdatePrepareRate(const StatusModel& model)
{
    const std::unique_ptr<StatePipeMessage> state = model.CreateStateMessage();
    // Equal counts, 0 of 0 included, also give 0.
    if ((state->flags & StatusFlag::Preparing) == 0 ||
        state->values[StatusValue::BytesPrepared] >= state->values[StatusValue::PrepareTotal])
        return 0.0f;
    return model.GetPrepareMeter().GetRecentRate(RecentWindowMilliseconds);
}
