#include "runtime/settings/option_keys.h"

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"

#include <optional>

namespace {

std::optional<long> ReadNumber(const wxString& keyPath, const wxString& valueName)
{
    wxRegKey key(keyPath);
    long value = 0;
    if (!key.Exists() || !key.HasValue(valueName) || !key.QueryValue(valueName, &value))
        return std::nullopt;
    return value;
}

std::optional<long> ReadOption(const wxString& root, const wxString& name)
{
    return ReadNumber(root + L"\\options", name);
}

} // namespace

int GetLogLevel()
{
    const long level = ReadOption(GetSettingsRegistryPath(), L"loglevel").value_or(3);
    return level >= 0 && level <= 7 ? static_cast<int>(level) : 3;
}

int GetCrashDumpType()
{
    const bool forced = ReadNumber(GetForcedRegistryPath(), L"options.crashdumptype").value_or(0) != 0;
    std::optional<long> value;
    if (!forced)
        value = ReadOption(GetUserSettingsRegistryPath(), L"crashdumptype");
    if (!value)
        value = ReadOption(GetSettingsRegistryPath(), L"crashdumptype");
    return static_cast<int>(value.value_or(0));
}
