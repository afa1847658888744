/*
 * Runs a completion port on one epoll set and a packet queue. The set holds an eventfd that
 * announces posted packets, the descriptors armed for watchers, and one-shot waits; the 64-bit id
 * in each record tells them apart. Dequeue loops: it tries the queue, sleeps in epoll_wait, turns
 * fired waits into packets, calls the ready watchers and tries the queue again. The mutex guards
 * the queue, both maps and the wake flag, and is not held while a thread sleeps or a watcher runs.
 */
#include "platform/io/completion_port_core.h"

#include "platform/base/last_error.h"
#include "platform/io/completion_port.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// Ids given to watchers and waits must differ from this one, or their records would be taken for
// wakes.
constexpr std::uint64_t WakeId = 0;

void Wake(int wakeDescriptor)
{
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and then a wake is pending anyway.
    [[maybe_unused]] const ssize_t written = write(wakeDescriptor, &one, sizeof one);
}

} // namespace

CompletionPortCore::CompletionPortCore()
{
    epollDescriptor = epoll_create1(EPOLL_CLOEXEC);
    wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!IsValid()) {
        FailWithErrno();
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WakeId;
    if (epoll_ctl(epollDescriptor, EPOLL_CTL_ADD, wakeDescriptor, &event) != 0) {
        FailWithErrno();
        close(wakeDescriptor);
        // Marks the descriptor as gone, so that the destructor does not close it a second time.
        wakeDescriptor = -1;
    }
}

CompletionPortCore::~CompletionPortCore()
{
    // Must come first, since it still removes descriptors from the epoll set.
    CancelWaits();
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
    if (epollDescriptor >= 0)
        close(epollDescriptor);
}

void CompletionPortCore::Post(const CompletionPacket& packet)
{
    bool wake;
    {
        std::lock_guard lock(mutex);
        packets.push_back(packet);
        wake = !wakePending;
        wakePending = true;
    }
    // One wake announces every packet posted until a waiter takes it.
    if (wake)
        Wake(wakeDescriptor);
}

bool CompletionPortCore::TakePacket(CompletionPacket& packet)
{
    // Three quick posts write the eventfd once. The thread that wakes takes the first packet,
    // finds two left and wakes another thread, which does the same for the last. Packets queued by
    // OnRecord bring no wake of their own and rely on this too.
    bool wake;
    {
        std::lock_guard lock(mutex);
        if (packets.empty())
            return false;
        packet = packets.front();
        packets.pop_front();
        // Pass the rest on to another waiting thread, unless a wake is out.
        wake = !packets.empty() && !wakePending;
        wakePending = wakePending || wake;
    }
    if (wake)
        Wake(wakeDescriptor);
    return true;
}

bool CompletionPortCore::Dequeue(CompletionPacket& packet, DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const bool unlimited = milliseconds == INFINITE;
    // Fixed once, so that interrupted sleeps and wakes whose packet went to another thread do not
    // lengthen the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : milliseconds);
    bool polled = false;
    for (;;) {
        if (TakePacket(packet))
            return true;
        int timeout = -1;
        if (!unlimited) {
            // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and end the
            // wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
            // A zero wait still looks once at what is ready.
            if (timeout == 0 && polled) {
                SetLastError(WAIT_TIMEOUT);
                return false;
            }
        }
        polled = true;

        epoll_event records[32];
        const int count = epoll_wait(epollDescriptor, records, 32, timeout);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return FailWithErrno();
        }
        std::vector<std::shared_ptr<PortWatcher>> ready;
        for (int i = 0; i < count; ++i) {
            if (records[i].data.u64 == WakeId) {
                std::uint64_t counter;
                // Resets the counter to zero. Several threads can see the same wake; as the
                // eventfd does not block, those that find it already read simply go on to the
                // queue.
                [[maybe_unused]] const ssize_t got = read(wakeDescriptor, &counter, sizeof counter);
                // Cleared after the read: a packet posted in between is
                // taken by this thread next, and a later one wakes again.
                std::lock_guard lock(mutex);
                wakePending = false;
                continue;
            }
            if (std::shared_ptr<PortWatcher> watcher = OnRecord(records[i].data.u64))
                ready.push_back(std::move(watcher));
        }
        // Called after all records are handled and without the mutex, so a watcher can call Post
        // or Arm. The shared pointers keep each watcher alive until then.
        for (const std::shared_ptr<PortWatcher>& watcher : ready)
            watcher->OnDescriptorReady();
    }
}

std::shared_ptr<PortWatcher> CompletionPortCore::OnRecord(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    if (auto watcher = watchers.find(id); watcher != watchers.end())
        return watcher->second.lock();
    if (auto wait = waits.find(id); wait != waits.end()) {
        // Closing alone may not end the registration: epoll keeps it while another descriptor
        // refers to the same open file, as with a duplicate.
        epoll_ctl(epollDescriptor, EPOLL_CTL_DEL, wait->second.descriptor, nullptr);
        close(wait->second.descriptor);
        packets.push_back(wait->second.packet);
        waits.erase(wait);
    }
    // Records of watchers and waits that are gone are ignored.
    return nullptr;
}

std::uint64_t CompletionPortCore::AddWatcher(std::weak_ptr<PortWatcher> watcher)
{
    std::lock_guard lock(mutex);
    const std::uint64_t id = nextId++;
    watchers.emplace(id, std::move(watcher));
    return id;
}

void CompletionPortCore::RemoveWatcher(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    watchers.erase(id);
}

bool CompletionPortCore::Arm(std::uint64_t id, int descriptor, bool readable, bool writable)
{
    epoll_event event{};
    event.events = EPOLLONESHOT | (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    event.data.u64 = id;
    // A one-shot descriptor stays in the set, disabled, after it fires, so re-arming is a
    // modification. ENOENT means it is not in the set yet and has to be added.
    if (epoll_ctl(epollDescriptor, EPOLL_CTL_MOD, descriptor, &event) == 0)
        return true;
    if (errno == ENOENT && epoll_ctl(epollDescriptor, EPOLL_CTL_ADD, descriptor, &event) == 0)
        return true;
    return FailWithErrno();
}

void CompletionPortCore::Disarm(int descriptor)
{
    // A descriptor that was never armed is not in the set; that is fine.
    epoll_ctl(epollDescriptor, EPOLL_CTL_DEL, descriptor, nullptr);
}

bool CompletionPortCore::AddWait(int descriptor, const CompletionPacket& packet)
{
    // Held across both steps on purpose. An object that is already signalled can fire in another
    // thread right after epoll_ctl; OnRecord then waits for the mutex and finds the entry. Without
    // the lock it could find none, and the packet would be lost, as the record comes once.
    std::lock_guard lock(mutex);
    const std::uint64_t id = nextId++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = id;
    if (epoll_ctl(epollDescriptor, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        FailWithErrno();
        close(descriptor);
        return false;
    }
    waits.emplace(id, Wait{descriptor, packet});
    return true;
}

void CompletionPortCore::CancelWaits()
{
    std::lock_guard lock(mutex);
    for (const auto& [id, wait] : waits) {
        epoll_ctl(epollDescriptor, EPOLL_CTL_DEL, wait.descriptor, nullptr);
        close(wait.descriptor);
    }
    // A record that another thread fetched before this finds no entry in OnRecord, so a cancelled
    // wait posts nothing.
    waits.clear();
}
