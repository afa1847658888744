// The preparing rate that the status window shows: the rate over the
// newest five seconds of the preparation meter, 0 once the preparation is
// complete or while nothing is prepared.
//
// Thread-safety: none of its own; the caller holds the model.
#pragma once

class StatusModel;

// Bits per second.
float UpdatePrepareRate(const StatusModel& model);
