#include "service/threads/restore_announcements.h"

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Record's read and write of one value is one step for the process.
std::mutex announcementsLock;

wxString KeyPath()
{
    return GetSettingsRegistryPath() + L"\\restore_announcements";
}

std::vector<DWORD> ReadAnnouncers(const wxRegKey& key, const wxString& name)
{
    wxMemoryBuffer data;
    std::vector<DWORD> announcers;
    if (!key.QueryValue(name, data))
        return announcers;
    announcers.resize(std::min(data.GetDataLen() / sizeof(DWORD), kMaxAnnouncers));
    std::memcpy(announcers.data(), data.GetData(), announcers.size() * sizeof(DWORD));
    return announcers;
}

} // namespace

void RecordRestoreAnnouncement(std::int64_t restoreId, DWORD userId)
{
    std::lock_guard guard(announcementsLock);
    wxRegKey key(KeyPath());
    // Made by the service under root's own key, and never anyone else's.
    if (!key.Create() || !key.SetAccess(ObjectAccess::SystemOnly, 0)) {
        LogError("Unable to record the restore request %lld of user %u: %d", static_cast<long long>(restoreId),
                 unsigned(userId), int(GetLastError()));
        return;
    }
    const wxString name = wxString::Format(L"%lld", static_cast<long long>(restoreId));
    std::vector<DWORD> announcers = ReadAnnouncers(key, name);
    if (std::find(announcers.begin(), announcers.end(), userId) != announcers.end())
        return;
    size_t recorded = 0;
    if (announcers.empty())
        key.GetKeyInfo(nullptr, nullptr, &recorded, nullptr);
    if (announcers.size() >= kMaxAnnouncers || recorded >= kMaxAnnounced) {
        LogWarning("Ignored the announcement of restore request %lld by user %u: too many are waiting.",
                   static_cast<long long>(restoreId), unsigned(userId));
        return;
    }
    announcers.push_back(userId);
    wxMemoryBuffer data;
    data.AppendData(announcers.data(), announcers.size() * sizeof(DWORD));
    if (!key.SetValue(name, data))
        LogError("Unable to record the restore request %lld of user %u: %d", static_cast<long long>(restoreId),
                 unsigned(userId), int(GetLastError()));
}

std::map<std::int64_t, std::vector<DWORD>> ReadRestoreAnnouncements()
{
    std::lock_guard guard(announcementsLock);
    std::map<std::int64_t, std::vector<DWORD>> announced;
    wxRegKey key(KeyPath());
    if (!key.Exists())
        return announced;
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index)) {
        long long restoreId = 0;
        if (name.ToLongLong(&restoreId) && restoreId > 0)
            announced[restoreId] = ReadAnnouncers(key, name);
    }
    return announced;
}

void ForgetRestoreAnnouncement(std::int64_t restoreId)
{
    std::lock_guard guard(announcementsLock);
    wxRegKey key(KeyPath());
    key.DeleteValue(wxString::Format(L"%lld", static_cast<long long>(restoreId)));
}
