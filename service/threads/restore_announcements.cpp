/*
 * Carries restore announcements from a queue in memory to one registry value per request.
 * OfferRestoreAnnouncement appends to the queue and signals; SealRestoreAnnouncements later
 * empties it in order, checks each offer against the restores database and has Record merge it
 * into the registry. offerLock covers the queue and recordLock the registry; the two are not held
 * together, and the database is read under neither.
 */
#include "service/threads/restore_announcements.h"

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/threads/mutex.h"
#include "service/agents/agent_ends.h"
#include "stores/restores/restores_db.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

namespace {

// Recording reads and writes one value as one step for the process.
Mutex recordLock;
// Separate from recordLock, so an offer need not wait while an announcement is being written to
// the registry.
Mutex offerLock;
std::deque<std::pair<std::int64_t, DWORD>> offered GUARDED_BY(offerLock);

// A recorded value is a run of these: the uid, then the digest.
constexpr std::size_t kEntrySize = sizeof(DWORD) + sizeof(RestoreDigestValue);

wxString KeyPath()
{
    return GetSettingsRegistryPath() + L"\\restore_announcements";
}

// A plain decimal name, which ReadAll parses back: request 42 is stored under "42".
wxString ValueName(std::int64_t restoreId)
{
    return wxString::Format(L"%lld", static_cast<long long>(restoreId));
}

// A value of another layout (an older service's) vouches for nothing.
std::vector<RestoreAnnouncement> ReadAnnouncements(const wxRegKey& key, const wxString& name)
{
    wxMemoryBuffer data;
    std::vector<RestoreAnnouncement> announcements;
    // A length that is not a whole number of entries rejects the entire value, not just its tail.
    // ReadAll then still lists the request, with no announcers.
    if (!key.QueryValue(name, data) || data.GetDataLen() % kEntrySize != 0)
        return announcements;
    const auto* bytes = static_cast<const unsigned char*>(data.GetData());
    for (std::size_t offset = 0; offset < data.GetDataLen(); offset += kEntrySize) {
        RestoreAnnouncement& announcement = announcements.emplace_back();
        // Copied byte by byte because entries are packed without padding and may lie unaligned.
        std::memcpy(&announcement.userId, bytes + offset, sizeof(DWORD));
        std::memcpy(announcement.digest.data(), bytes + offset + sizeof(DWORD), announcement.digest.size());
    }
    return announcements;
}

std::map<std::int64_t, std::vector<RestoreAnnouncement>> ReadAll(wxRegKey& key) REQUIRES(recordLock)
{
    std::map<std::int64_t, std::vector<RestoreAnnouncement>> announced;
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index)) {
        long long restoreId = 0;
        // Names that are not positive decimal numbers, such as "12x" or "-3", are skipped.
        if (name.ToLongLong(&restoreId) && restoreId > 0)
            announced[restoreId] = ReadAnnouncements(key, name);
    }
    return announced;
}

// Reads, merges and rewrites the value, so recordLock must be held throughout or a concurrent
// change could be lost. One request may hold entries of several users, at most one for each.
void Record(std::int64_t restoreId, const RestoreAnnouncement& announcement) REQUIRES(recordLock)
{
    wxRegKey key(KeyPath());
    // Made by the service under root's own key, and never anyone else's.
    if (!key.Create() || !key.SetAccess(ObjectAccess::SystemOnly, 0)) {
        LogError("Unable to record the restore request %lld of user %u: %d", static_cast<long long>(restoreId),
                 unsigned(announcement.userId), int(GetLastError()));
        return;
    }
    const std::map<std::int64_t, std::vector<RestoreAnnouncement>> announced = ReadAll(key);
    // Counts the user's entries over all requests, since the limit is per user and not per
    // request.
    std::size_t byUser = 0;
    for (const auto& [id, announcements] : announced)
        byUser += std::count_if(announcements.begin(), announcements.end(),
                                [&](const RestoreAnnouncement& entry) { return entry.userId == announcement.userId; });
    const auto found = announced.find(restoreId);
    std::vector<RestoreAnnouncement> announcements =
        found == announced.end() ? std::vector<RestoreAnnouncement>() : found->second;
    // The first seal stands: a later one would bless a change made since.
    if (std::any_of(announcements.begin(), announcements.end(),
                    [&](const RestoreAnnouncement& entry) { return entry.userId == announcement.userId; }))
        return;
    // Tested after the duplicate check, so announcing an already recorded request again is a quiet
    // no-op even at the limit. A user with 16 entries has the 17th refused.
    if (byUser >= kMaxAnnouncedPerUser) {
        LogWarning("Ignored the announcement of restore request %lld by user %u: that user has too many waiting.",
                   static_cast<long long>(restoreId), unsigned(announcement.userId));
        return;
    }
    announcements.push_back(announcement);
    // The whole value is rebuilt in the layout ReadAnnouncements expects; the two must change
    // together.
    wxMemoryBuffer data;
    for (const RestoreAnnouncement& entry : announcements) {
        data.AppendData(&entry.userId, sizeof(DWORD));
        data.AppendData(entry.digest.data(), entry.digest.size());
    }
    if (!key.SetValue(ValueName(restoreId), data))
        LogError("Unable to record the restore request %lld of user %u: %d", static_cast<long long>(restoreId),
                 unsigned(announcement.userId), int(GetLastError()));
}

} // namespace

void OfferRestoreAnnouncement(std::int64_t restoreId, DWORD userId)
{
    {
        // The block frees the lock before AnnounceAgentEnd, because a woken waiter takes it to
        // look for offers.
        MutexLock guard(offerLock);
        const auto same = [&](const std::pair<std::int64_t, DWORD>& entry) { return entry.second == userId; };
        // An identical offer still in the queue will be sealed with the request's state at that
        // time, so a second one would add nothing.
        if (std::find(offered.begin(), offered.end(), std::make_pair(restoreId, userId)) != offered.end())
            return;
        if (std::size_t(std::count_if(offered.begin(), offered.end(), same)) >= kMaxAnnouncedPerUser) {
            LogWarning("Ignored the announcement of restore request %lld by user %u: that user has too many "
                       "waiting.",
                       static_cast<long long>(restoreId), unsigned(userId));
            return;
        }
        offered.emplace_back(restoreId, userId);
    }
    // The restores thread may be waiting for a restore's end: it seals the
    // offer now, as the request stands now.
    AnnounceAgentEnd();
}

bool HasOfferedRestoreAnnouncements()
{
    MutexLock guard(offerLock);
    return !offered.empty();
}

// Takes one offer at a time, so offerLock is free during the database and registry work. Offers
// that arrive meanwhile are sealed by the same call.
void SealRestoreAnnouncements(RestoresDb& restores)
{
    for (;;) {
        std::pair<std::int64_t, DWORD> offer;
        {
            MutexLock guard(offerLock);
            if (offered.empty())
                return;
            offer = offered.front();
            offered.pop_front();
        }
        const auto [restoreId, userId] = offer;
        RestoreAnnouncement announcement;
        announcement.userId = userId;
        // No user id equals -1 once widened to 64 bits.
        std::int64_t requester = -1;
        if (!restores.ReadRestoreDigest(restoreId, requester, announcement.digest)) {
            LogWarning("Ignored the announcement of restore request %lld by user %u: no such request is open.",
                       static_cast<long long>(restoreId), unsigned(userId));
            continue;
        }
        // User 0 may announce any request. The comparison widens the user id instead of narrowing
        // the requester, so a stored 4294967297 does not pass for user 1.
        if (userId != 0 && requester != std::int64_t(userId)) {
            LogError("Refused the announcement of restore request %lld by user %u: it names user %lld.",
                     static_cast<long long>(restoreId), unsigned(userId), static_cast<long long>(requester));
            continue;
        }
        MutexLock guard(recordLock);
        Record(restoreId, announcement);
    }
}

std::map<std::int64_t, std::vector<RestoreAnnouncement>> ReadRestoreAnnouncements()
{
    MutexLock guard(recordLock);
    wxRegKey key(KeyPath());
    // Without the key nothing has been recorded, and the map is empty.
    if (!key.Exists())
        return {};
    return ReadAll(key);
}

// Drops the request's whole value, all its announcers at once, which also frees a place in each
// one's limit.
void ForgetRestoreAnnouncement(std::int64_t restoreId)
{
    MutexLock guard(recordLock);
    wxRegKey key(KeyPath());
    key.DeleteValue(ValueName(restoreId));
}
