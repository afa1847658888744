// The two walks of the disk that fill the scan cache: every file the
// normal backup sets include (set_contents) and every file under the
// file-system selection (fs_contents).
//
// Without a share filter a walk is full: it runs when the state values
// set_scan / fs_scan ask for it and clears that request once its result is
// written. With a filter it covers only the selected folders on those
// network shares, adds its result and leaves the requests as they are.
// A walk asked to stop (IsStopRequested) ends at once, its request still
// set, keeping only what it had already written.
//
// Users: the backup run, and the configuration utility's set-up wizard and
// selection model.
//
// Thread-safety: a walk runs on the calling thread with a ScanCache of its
// own; the store and the StatMachine belong to that thread for the walk.
// A walk lists folders on a few helper threads besides, each with a
// machine of its own, when the machine gives them (level_walk.h), and the
// filesystem walk writes its file lists into the ScanCache on a thread of
// its own; they end before it returns. The file counter may be read from
// any thread while the walk runs.
#pragma once

#include "runtime/shares/network_share_set.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ConfigurationStore;
class StatMachine;
struct BackupSet;

// Breadth first from the folders of every set that is not an exclusion
// set (switched on or not); a folder is listed when some set marks it
// fully, each path once. A full walk replaces set_contents when it found
// any file.
void ScanBackupSets(const NetworkShareSet* shareFilter, ConfigurationStore& store, StatMachine& attributes);

// Breadth first from the marked entries of the file-system selection; the
// files are added to fs_contents in batches of a little over 25000, and
// nothing is removed.
void ScanFilesystem(ConfigurationStore& store, StatMachine& attributes, const NetworkShareSet* shareFilter);

// The configuration utility's walk of its own set list (the sets of a
// configuration being edited). With set, the walk covers that one set and
// adds its files to set_contents; without, it is the full walk of every set
// of the list, as ScanBackupSets without a filter. filesFound, when given,
// is set to 0 and counts the files found on the way (the walk's progress).
void RebuildSetContents(const BackupSet* set, const std::vector<BackupSet>& sets, StatMachine& attributes,
                        std::atomic<std::int64_t>* filesFound);
