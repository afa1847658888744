// Change tracking: the service's side of the filter driver, which records
// every change to watched files in a log the service names and reads.
//
// filter_device.h        the control device and the watch and exclusion lists
// filter_log_parser.h    one log into the change journal (the log format)
// filter_log_rotation.h  rotating the log, left-over logs
// filter_handler.h       the handler thread and one pass over the log
// filter_handler_state.h what the handler shares with the backup run
// file_state_recovery.h  file states after the driver was blind
// recovery_snapshot.h    the snapshot the recovery reads locked files from
// sync_event.h           the events of the pass handshake
//
// The driver's interface and the fields of its log lines are in
// runtime/filter/, which the driver shares. On Linux the driver is the
// change-tracking daemon of filter/.
// Thread-safety: each header states its own.
#pragma once
