// The desktop programs' accessors of the "cache" and "state" values that
// the service keeps for them: the quota the servers reported, the measured
// bandwidth, the estimate of the first backup and whether a shadow-copy
// file-list build runs.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "runtime/settings/user_info.h"

#include <wx/string.h>

#include <cstdint>

// Bytes; 0 when absent or not a number.
std::int64_t GetQuota();
std::int64_t GetQuotaUsed();

// Puts the decimal text of value into the "cache" section's text cache as
// key, without writing the registry; a text already cached under key stays.
void CacheInt64Setting(std::int64_t value, const wxString& key);
// The bandwidth just measured, seen by this process's GetBandwidth before
// the service has stored it (unless it had been read before: see above).
void SetCachedBandwidth(std::int64_t bitsPerSecond);

// Seconds the first backup is expected to take; negative when unknown.
std::int64_t GetInitialBackupEstimate();
void SetInitialBackupEstimate(std::int64_t estimate);

// 2 while the service builds the file list, 1 while a build is asked for, 0 otherwise.
int GetVssScanning();
