// Who announced each restore request. A request in state.dat names the
// account its files are written as, but the administrators group may write
// that file: the service believes a request only as far as the pipe clients
// that announced it (RestoreStart with the request's id in value64). Their
// uids are kept in the registry key "restore_announcements", which only
// root may reach, until the request is no longer open; a request runs as
// the account it names only when root or that account announced it.
//
// At most kMaxAnnouncers uids are kept per request and kMaxAnnounced
// requests in all; announcements past that are logged and dropped.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

inline constexpr std::size_t kMaxAnnouncers = 8;
inline constexpr std::size_t kMaxAnnounced = 1024;

// Adds userId to the announcers of the request.
void RecordRestoreAnnouncement(std::int64_t restoreId, DWORD userId);

// Every announced request with its announcers, by id.
std::map<std::int64_t, std::vector<DWORD>> ReadRestoreAnnouncements();

void ForgetRestoreAnnouncement(std::int64_t restoreId);
