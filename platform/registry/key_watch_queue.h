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
// Thread-safety: safe from any thread; one lock guards the instance.
#pragma once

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
