#include "service/entry/service_pipe_client.h"

#include "runtime/pipe/pipe_client_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr unsigned long kModeTimeout = 5000;
constexpr unsigned long kPollInterval = 10;

// The pipe thread of a command-line mode; it learns when the service's
// snapshot has come.
class ServicePipeClientThread : public PipeThread {
public:
    // False when no snapshot came within the time.
    bool WaitForService(std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(lock);
        return answered.wait_for(guard, timeout, [this] { return serviceAnswered; });
    }

    void OnServiceAnswered()
    {
        std::lock_guard guard(lock);
        serviceAnswered = true;
        answered.notify_all();
    }

protected:
    void CreateConnections() override;

private:
    std::mutex lock;
    std::condition_variable answered;
    bool serviceAnswered = false; // guarded by lock
};

class ServicePipeClientConnection : public PipeClientConnection {
public:
    explicit ServicePipeClientConnection(ServicePipeClientThread* thread)
        : PipeClientConnection(thread), thread(thread)
    {
    }

    // Everything but the snapshot is ignored.
    void OnMessage(const PipeMessageBase& message) override
    {
        if (message.kind == PipeMessageKind::State)
            thread->OnServiceAnswered();
    }

private:
    ServicePipeClientThread* const thread;
};

void ServicePipeClientThread::CreateConnections()
{
    (new ServicePipeClientConnection(this))->Open();
}

} // namespace

bool SendMessagesToService(unsigned long timeout, std::vector<std::unique_ptr<PipeMessageBase>> messages)
{
    // The base library's thread module, for the time of the send.
    const wxInitializer library;
    auto* thread = new ServicePipeClientThread;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    bool sent = thread->WaitForService(std::chrono::milliseconds(timeout));
    if (sent) {
        for (std::unique_ptr<PipeMessageBase>& message : messages)
            thread->GetBroadcastQueue().Push(std::move(message));
        // Once the pipe thread has taken a message, its frame is written in
        // the same callback, before the loop can see the quit below.
        while (!(sent = thread->GetBroadcastQueue().IsEmpty()) &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout))
            wxMilliSleep(kPollInterval);
    }
    thread->GetLoop().Quit();
    thread->Wait();
    delete thread;
    return sent;
}

bool SendMessageToService(std::unique_ptr<PipeMessageBase> message)
{
    std::vector<std::unique_ptr<PipeMessageBase>> messages;
    messages.push_back(std::move(message));
    return SendMessagesToService(kModeTimeout, std::move(messages));
}
