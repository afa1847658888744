/*
 * Reads and writes single named numbers, all in the cache section but for the scanning number,
 * which comes from the state section.
 */
#include "client/settings/cache_accessors.h"

#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/typed_settings.h"

std::int64_t GetQuota()
{
    return GetInt64Setting(GetCacheSection(), L"quota", 0);
}

std::int64_t GetQuotaUsed()
{
    return GetInt64Setting(GetCacheSection(), L"quotaused", 0);
}

void CacheInt64Setting(std::int64_t value, const wxString& key)
{
    // The cast fits the value to %lld where std::int64_t is a plain long.
    GetCacheSection().CacheString(key, wxString::Format("%lld", static_cast<long long>(value)));
}

void SetCachedBandwidth(std::int64_t bitsPerSecond)
{
    CacheInt64Setting(bitsPerSecond, L"bandwidth");
}

std::int64_t GetInitialBackupEstimate()
{
    // The default of -1 sets a missing estimate apart from one of 0.
    return GetInt64Setting(GetCacheSection(), L"initialbackupestimate", -1);
}

void SetInitialBackupEstimate(std::int64_t estimate)
{
    GetCacheSection().SetInt64(L"initialbackupestimate", estimate);
}

int GetVssScanning()
{
    return GetStateSection().GetIntForUser(L"vss_scanning", 0, false);
}
