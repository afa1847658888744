// Who announced each restore request, and what they vouched for. A request
// in state.dat names the account its files are written as, but the
// administrators group may write that file: the service believes a
// request only as far as the pipe clients that announced it (RestoreStart
// with the request's id in value64) vouch for it, and only as it stood
// when they did.
//
// An announcement is taken in two steps. The pipe thread only offers it
// (OfferRestoreAnnouncement), so that it never waits on the disk; the
// restores thread then seals it (SealRestoreAnnouncements): a request that
// is open and names the announcer (root may announce any) is recorded with
// the announcer's uid and the request's digest (restore_digest.h) in the
// registry key "restore_announcements", which only root may reach, until
// the request is no longer open. A request runs only while its rows still
// give the digest that root or its own account sealed.
//
// Each user has at most kMaxAnnouncedPerUser announcements offered and as
// many recorded; made-up ids and requests of others are never recorded, so
// one user's flood cannot keep another's request from running. What is
// dropped is logged.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"
#include "stores/restores/restore_digest.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class RestoresDb;

inline constexpr std::size_t kMaxAnnouncedPerUser = 16;

// Queues the announcement for sealing and wakes the restores thread if it
// waits for a restore's end; dropped, logged, when the user has too many
// offered already.
void OfferRestoreAnnouncement(std::int64_t restoreId, DWORD userId);

bool HasOfferedRestoreAnnouncements();

// Records every offered announcement that the announcer may vouch for, with
// the request's digest as it is now.
void SealRestoreAnnouncements(RestoresDb& restores);

// Every recorded request with its announcements, by id.
std::map<std::int64_t, std::vector<RestoreAnnouncement>> ReadRestoreAnnouncements();

void ForgetRestoreAnnouncement(std::int64_t restoreId);
