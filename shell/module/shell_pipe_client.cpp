#include "shell/module/shell_pipe_client.h"

#include "shell/core/shell_module_references.h"
#include "shell/core/shell_pipe_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/pipe_thread.h"
#include "runtime/threads/mutex.h"

#include <chrono>
#include <condition_variable>
#include <memory>

namespace {

constexpr std::chrono::milliseconds StopWait{500};

class ShellPipeClientThread : public PipeThread {
public:
    // True when Work returned within the time.
    bool WaitForEnd(std::chrono::milliseconds time) EXCLUDES(endLock)
    {
        MutexLock lock(endLock);
        return endChanged.wait_for(lock, time, [this]() REQUIRES(endLock) { return ended; });
    }

protected:
    ExitCode Work() override
    {
        ExitCode result = PipeThread::Work();
        MutexLock lock(endLock);
        ended = true;
        endChanged.notify_all();
        return result;
    }

    // The connection registers itself with the thread, which deletes it.
    void CreateConnections() override { (new ShellPipeClientConnection(this))->Open(); }

private:
    Mutex endLock;
    std::condition_variable_any endChanged;
    bool ended GUARDED_BY(endLock) = false;
};

Mutex threadsLock;
// The phase's thread.
std::unique_ptr<ShellPipeClientThread> pipeThread GUARDED_BY(threadsLock);
// An earlier phase's thread that did not end in time.
std::unique_ptr<ShellPipeClientThread> stuckThread GUARDED_BY(threadsLock);

// The stuck thread once it has ended, out of the lock's keeping: joining
// on the main thread takes the base library's GUI lock, so it is joined
// outside the lock.
std::unique_ptr<ShellPipeClientThread> TakeEndedStuckThread() REQUIRES(threadsLock)
{
    if (!stuckThread || !stuckThread->WaitForEnd(std::chrono::milliseconds(0)))
        return nullptr;
    return std::move(stuckThread);
}

void JoinAndDelete(std::unique_ptr<ShellPipeClientThread> thread)
{
    if (thread)
        thread->Wait();
}

} // namespace

void StartShellPipeClient()
{
    std::unique_ptr<ShellPipeClientThread> ended;
    {
        MutexLock lock(threadsLock);
        if (pipeThread)
            return;
        ended = TakeEndedStuckThread();
        if (stuckThread) {
            LogError("The shell's pipe thread of an earlier phase is still running; no new one is started");
            return;
        }
    }
    // Gone before the new one is made: the process has one pipe loop.
    JoinAndDelete(std::move(ended));
    auto thread = std::make_unique<ShellPipeClientThread>();
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        LogError("Could not start the shell's pipe thread");
        return;
    }
    MutexLock lock(threadsLock);
    pipeThread = std::move(thread);
}

bool StopShellPipeClient()
{
    std::unique_ptr<ShellPipeClientThread> thread;
    {
        MutexLock lock(threadsLock);
        thread = std::move(pipeThread);
    }
    if (!thread)
        return true;
    // A restore announced just before the phase ends still goes out.
    thread->QuitAfterBroadcasts();
    if (!thread->WaitForEnd(StopWait)) {
        LogError("The shell's pipe thread did not end; it is left running");
        MutexLock lock(threadsLock);
        stuckThread = std::move(thread);
        return false;
    }
    JoinAndDelete(std::move(thread));
    return true;
}

BroadcastQueue* GetShellPipeQueue()
{
    MutexLock lock(threadsLock);
    return pipeThread ? &pipeThread->GetBroadcastQueue() : nullptr;
}

bool ShellPipeThreadStuck()
{
    std::unique_ptr<ShellPipeClientThread> ended;
    {
        MutexLock lock(threadsLock);
        ended = TakeEndedStuckThread();
        if (stuckThread)
            return true;
    }
    JoinAndDelete(std::move(ended));
    return false;
}
