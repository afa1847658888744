// How the service's command-line modes talk to the running service: a pipe
// thread of their own with one client connection, which hands the
// service the messages of one mode and ends.
//
// A message is handed over only once the service has answered the
// connection with its status snapshot: a connection that is not open yet
// drops what it is given, and the mode would then report as sent what
// the service never received.
//
// Thread-safety: SendMessagesToService from one thread at a time (the
// process has one pipe thread at most).
#pragma once

#include "runtime/pipe/pipe_messages.h"

#include <memory>
#include <vector>

// Waits at most timeout milliseconds in all for the service's snapshot and
// for the pipe thread to take every message; true when it took them all.
bool SendMessagesToService(unsigned long timeout, std::vector<std::unique_ptr<PipeMessageBase>> messages);
// One message, with the 5000 ms of every mode.
bool SendMessageToService(std::unique_ptr<PipeMessageBase> message);
