// The process-wide volume map: the roots of fixed volumes (drive roots such
// as "C:\" and mount folders, each ending with "\") to their device names
// ("\Device\HarddiskVolume8_1") and back, and the sorted set of roots of
// volumes that are not fixed disks (removable, network, optical, RAM). The
// filter handler, the backup engine, scans and the pipe thread use it to
// name files as the change journal does and to tell local disks apart.
//
// A device maps back to the first of its roots that was recorded; keys
// compare as exact text (case-sensitive). The map is rebuilt whole by
// RefreshVolumeMap when the volumes changed; a process that looks something
// up before any refresh has it built then, so that it never answers from an
// empty map.
//
// Thread-safety: every function is safe from any thread. Lookups and the
// rebuild run under the volume-map lock, a process-wide re-entrant mutex
// that callers may also hold across several lookups (LockVolumeMap).
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <set>

// Rebuilds the whole map from the system's volumes when they changed since
// it was built, or when some could not be read then.
void RefreshVolumeMap();

// Takes (true) or releases (false) the volume-map lock; re-entrant for its holder.
void LockVolumeMap(bool lock);

// True when the device is a fixed volume's.
bool IsKnownVolumeDevice(const wxString& device);
// The first recorded root of a device; empty for an unknown device.
wxString GetVolumeRootForDevice(const wxString& device);
// The device of a fixed volume's root; empty for any other text.
wxString GetVolumeDeviceForRoot(const wxString& root);

// Every root of a fixed volume, sorted (a copy: iterate without the lock).
std::set<wxString> GetVolumeRoots();

// True when path is, as exact text, the root of the drive that holds the
// Windows folder ("C:\"), as the map found it when it was built.
bool IsSystemDriveRoot(const wxString& path);

// True when a fixed volume reports the file-system name "NTFS".
bool NtfsVolumeExists();

// True for a reparse point (a junction or link) whose path with a trailing
// "\" is no root of the map, that is no mounted volume.
bool IsNonVolumeReparsePoint(const wxString& path);
// The same with the path's attributes at hand (INVALID_FILE_ATTRIBUTES when
// they could not be read), which saves reading them again.
bool IsNonVolumeReparsePoint(const wxString& path, DWORD attributes);

// True for a share path ("\\server..." but not "\\?\" or "\\.\") and for a
// path that begins with a root of a volume that is not fixed (exact,
// case-sensitive prefix).
bool IsRemovableOrNetworkPath(const wxString& path);
// True when root (ending in a backslash) is, as exact text, the root of a
// volume that is not fixed.
bool IsNonFixedVolumeRoot(const wxString& root);
