// The one inotify instance of the process, shared by every watched key.
//
// A user may hold only a few inotify instances (128 by default, counted over
// all of that user's processes, root's included), so keys do not get one
// each. A watched key folder is one mark in this instance, shared by the
// keys that watch it; its events are counted per folder, and a key tells a
// change by comparing the counts with those it saw when it armed its watch.
// Values are replaced by rename and removed by unlink, so every change of a
// value is an event on its "v" entry; subkeys are "k" entries; temporaries
// (".") and the key's own name file never count.
//
// A child made by fork gets an instance of its own on first use: the
// inherited one would hand it the parent's events.
//
// A notification (NotifyKeyChange) sets an event once at the first change
// of a watched folder that its filter cares for, whoever reads the events;
// a waiter polls the instance's descriptor so that events nobody else reads
// still reach it (WaitForMultipleObjects).
//
// Thread-safety: safe from any thread; one lock guards the instance.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <memory>

struct KeyChanges {
    std::uint64_t values = 0;  // value entries made, replaced or removed
    std::uint64_t subkeys = 0; // subkey entries made, renamed or removed
    std::uint64_t self = 0;    // the folder itself deleted or moved, or events lost
};

struct WatchedFolder;

// Starts watching the open key folder; null, with the last error set, when
// it cannot be watched.
std::shared_ptr<WatchedFolder> WatchKeyFolder(int folder);

// Gives up one key's share of a watch and resets the pointer.
void UnwatchKeyFolder(std::shared_ptr<WatchedFolder>& watch);

// The changes counted for the folder since it was first watched, after every
// pending event has been read.
KeyChanges ReadKeyChanges(const WatchedFolder& watch);

// Sets event (SetEvent) once, at the first change the filter
// (REG_NOTIFY_CHANGE_LAST_SET, REG_NOTIFY_CHANGE_NAME) cares for after this
// call, and forgets the notification then. The event must outlive it or be
// cancelled first. False, with the last error set, when the folder cannot
// be watched.
bool NotifyKeyChange(int folder, DWORD filter, HANDLE event);
// Forgets the notifications that would set event.
void CancelKeyChangeNotifications(HANDLE event);
// A new descriptor, owned by the caller, readable while events of the
// instance wait to be read; -1 while no notification is armed.
int DuplicateKeyWatchDescriptor();
// Reads the pending events, setting the events of notifications.
void ReadPendingKeyChanges();
