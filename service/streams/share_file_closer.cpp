#include "service/streams/share_file_closer.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"

#include <wx/thread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ShareFileCloser {
namespace {

// Never destroyed, its thread never joined: a process that ends has its
// files closed by the kernel, and a child that a fork made (a test's death
// test) has no thread to join at its exit.
class Closer {
public:
    void CloseLater(HANDLE handle)
    {
        {
            std::lock_guard lock(mutex);
            if (Started()) {
                waiting.push_back(handle);
                handedOver.notify_one();
                return;
            }
        }
        CloseHandle(handle);
    }

    void WaitClosed()
    {
        std::unique_lock lock(mutex);
        allClosed.wait(lock, [this] { return waiting.empty() && closing == 0; });
    }

private:
    // REQUIRES: mutex held.
    bool Started()
    {
        if (started)
            return true;
        if (failed)
            return false;
        try {
            std::thread(&Closer::Run, this).detach();
            started = true;
            return true;
        } catch (const std::system_error& error) {
            LogInfo("Share files are closed where they are let go: %s", error.what());
            failed = true;
            return false;
        }
    }

    void Run()
    {
        wxThread::SetNameForCurrent("share closer");
        std::vector<HANDLE> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            handedOver.wait(lock, [this] { return !waiting.empty(); });
            batch.swap(waiting);
            closing = batch.size();
            lock.unlock();
            for (HANDLE handle : batch)
                CloseHandle(handle);
            batch.clear();
            lock.lock();
            closing = 0;
            if (waiting.empty())
                allClosed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable handedOver;
    std::condition_variable allClosed;
    // Guarded by mutex:
    std::vector<HANDLE> waiting;
    std::size_t closing = 0;
    bool started = false;
    bool failed = false;
};

Closer& TheCloser()
{
    static Closer* const closer = new Closer;
    return *closer;
}

} // namespace

void CloseLater(HANDLE handle)
{
    TheCloser().CloseLater(handle);
}

void WaitClosed()
{
    TheCloser().WaitClosed();
}

} // namespace ShareFileCloser
