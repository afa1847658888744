/*
 * Captures the bare pipe pointer in a lambda, whose null check precedes each send.
 */
#include "conf/panels/pipe_message_sender.h"

#include "client/pipe/config_pipe_client.h"

PipeMessageSender SenderThrough(ConfigPipeClientThread* pipe)
{
    return [pipe](std::unique_ptr<PipeMessageBase> message) {
        return pipe && pipe->SendPipeMessage(std::move(message));
    };
}
