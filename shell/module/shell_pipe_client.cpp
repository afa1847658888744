#include "shell/module/shell_pipe_client.h"

#include "shell/core/shell_module_references.h"
#include "shell/core/shell_pipe_connection.h"
#include "shell/module/shell_module.h"

#include "runtime/log/log.h"
#include "runtime/pipe/pipe_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class ShellPipeClientThread : public PipeThread {
public:
    // True when Work returned within the time.
    bool WaitForEnd(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> guard(endLock);
        return endChanged.wait_for(guard, time, [this] { return ended; });
    }

protected:
    ExitCode Work() override
    {
        ExitCode result = PipeThread::Work();
        std::lock_guard<std::mutex> guard(endLock);
        ended = true;
        endChanged.notify_all();
        return result;
    }

    // The connection registers itself with the thread, which deletes it.
    void CreateConnections() override { (new ShellPipeClientConnection(this))->Open(); }

private:
    std::mutex endLock;
    std::condition_variable endChanged;
    bool ended = false;
};

ShellPipeClientThread* pipeThread = nullptr;
std::atomic<bool> stuck{false};

} // namespace

void StartShellPipeClient()
{
    if (pipeThread || stuck)
        return;
    auto* thread = new ShellPipeClientThread;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        LogError("Could not start the shell's pipe thread");
        delete thread;
        return;
    }
    pipeThread = thread;
}

bool StopShellPipeClient()
{
    if (!pipeThread)
        return true;
    // A restore announced just before the phase ends still goes out.
    pipeThread->QuitAfterBroadcasts();
    if (!pipeThread->WaitForEnd(std::chrono::milliseconds(500))) {
        LogError("The shell's pipe thread did not end; it is left running");
        stuck = true;
        pipeThread = nullptr;
        return false;
    }
    pipeThread->Wait();
    delete pipeThread;
    pipeThread = nullptr;
    return true;
}

BroadcastQueue* GetShellPipeQueue()
{
    std::lock_guard<std::recursive_mutex> guard(ShellModuleLock());
    return pipeThread ? &pipeThread->GetBroadcastQueue() : nullptr;
}

bool ShellPipeThreadStuck()
{
    return stuck;
}
