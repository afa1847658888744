// RequestLoginTokenThread: fetches the web login link of the stored account
// for a pipe client and replies once, with a LoginTokenResultPipeMessage.
// Detached: it deletes itself when its work ends.
#pragma once

#include "net/login/pipe_reply_address.h"
#include "runtime/threads/stoppable_thread.h"

class RequestLoginTokenThread : public StoppableThread {
public:
    explicit RequestLoginTokenThread(const PipeReplyAddress& reply) : reply(reply) {}

protected:
    ExitCode Work() override;

private:
    const PipeReplyAddress reply;
};
