/*
 * Passes a growing list of name keys from a writer to its readers. Add and Close change it under
 * the lock and then wake the waiters; WaitFor tells a reader whether an index is filled before
 * operator[] is used.
 */
#include "service/prepare/files_to_prepare.h"

#include "runtime/text/name_key.h"
#include "runtime/threads/stop_utils.h"

namespace {

constexpr unsigned long kPollMilliseconds = 100;

} // namespace

void FilesToPrepare::Add(const std::string_view& key)
{
    const std::string_view* const one[] = {&key};
    Add(one);
}

void FilesToPrepare::Add(std::span<const std::string_view* const> added)
{
    if (added.empty())
        return;
    {
        MutexLock guard(lock);
        keys.insert(keys.end(), added.begin(), added.end());
    }
    // The parameter hides the condition variable of the same name, hence this->.
    this->added.notify_all();
}

void FilesToPrepare::Close()
{
    {
        MutexLock guard(lock);
        closed = true;
    }
    added.notify_all();
}

bool FilesToPrepare::WaitFor(std::size_t index) const
{
    MutexLock guard(lock);
    const auto ready = [this, index]() REQUIRES(lock) { return index < keys.size() || closed; };
    while (!ready()) {
        if (IsStopRequested())
            return false;
        WaitUnlessStopped(added, guard, kPollMilliseconds, ready);
    }
    // A closed list can still hold the index: with 3 keys, index 2 gives true and index 3 false.
    return index < keys.size();
}

std::size_t FilesToPrepare::size() const
{
    MutexLock guard(lock);
    return keys.size();
}

wxString FilesToPrepare::operator[](std::size_t index) const
{
    const std::string_view* key = nullptr;
    {
        MutexLock guard(lock);
        key = keys[index];
    }
    return NameOfKey(*key);
}
