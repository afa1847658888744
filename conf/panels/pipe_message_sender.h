// How a page hands a message to the service without knowing the
// application object: the main window gives each page one.
//
// Thread-safety: called on the GUI thread.
#pragma once

#include "runtime/pipe/pipe_messages.h"

#include <functional>
#include <memory>

// Queues a message for the service; false (message dropped) when not connected.
using PipeMessageSender = std::function<bool(std::unique_ptr<PipeMessageBase>)>;

class ConfigPipeClientThread;

// A sender through pipe, which must outlive it; null: every message dropped.
PipeMessageSender SenderThrough(ConfigPipeClientThread* pipe);
