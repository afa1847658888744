#include "net/login/login_check_limit.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

std::mutex checksLock;
// The times of each uid's checks in the window, oldest first; guarded by
// checksLock. A uid whose checks have all left the window is dropped.
std::map<DWORD, std::deque<std::chrono::steady_clock::time_point>> checks;

} // namespace

bool TakeLoginCheck(DWORD userId, std::chrono::steady_clock::time_point now)
{
    std::lock_guard guard(checksLock);
    for (auto entry = checks.begin(); entry != checks.end();) {
        auto& times = entry->second;
        while (!times.empty() && now - times.front() >= kLoginCheckWindow)
            times.pop_front();
        entry = times.empty() ? checks.erase(entry) : std::next(entry);
    }
    auto& times = checks[userId];
    if (times.size() >= std::size_t(kLoginChecksPerWindow))
        return false;
    times.push_back(now);
    return true;
}
