/*
 * Carries parameters of a configuration database into the registry settings and removes forced
 * markers that have lost their parameter. ApplyConfigParams lists the names, splits each at its
 * first dot into section and key, sets the marker and then decides whether to write the value.
 * RemoveStaleForcedOptions goes the other way, from the markers to the sorted list of forced
 * names. Both leave the registry alone when the names cannot be listed.
 */
#include "stores/config/config_params.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"

namespace {

// A parameter's value as GetParam reads it with every output given.
struct ParamValue {
    std::int64_t integer = 0;
    wxMemoryBuffer bytes;
    wxString text;
    bool forced = false;
    int type = kConfigParamNone;
};

bool ReadParam(ConfigDb& config, const wxString& name, ParamValue& value)
{
    // GetParam also reads type as a request: a kConfigParamText left from an earlier read would
    // turn the next value into text.
    value.type = kConfigParamNone;
    return config.GetParam(name, &value.integer, &value.bytes, &value.text, value.forced, value.type);
}

// A parameter that comparison lacks, or whose value cannot be read there, counts as no difference.
bool HasOtherForcedFlag(ConfigDb& comparison, const wxString& name, bool forced)
{
    ParamValue other;
    return ReadParam(comparison, name, other) && other.forced != forced;
}

// Changing what is shown or shadow-copied asks for the walks it affects.
void RequestScansFor(const wxString& name, const ParamValue& value)
{
    // The first option asks for scans when it changes in either direction, the second only when it
    // goes from off to on.
    if (name == wxS("options.showgraylist") && (value.integer != 0) != GetGraylist()) {
        SetFsScan(true);
        SetSetScan(true);
    } else if (name == wxS("options.vssbackupsetsupport") && value.integer != 0 && !GetVssBackupSetSupport()) {
        SetVssScan(true);
    }
}

void WriteParam(SettingsSection& section, const wxString& name, const wxString& key, const ParamValue& value)
{
    const bool isUserInfo = section.GetName() == wxS("userinfo");
    switch (value.type) {
    case kConfigParamInteger:
        // 4294967295 passes and is written as -1, the same 32 bits; 4294967296 is skipped with the
        // warning.
        if (!FitsIn32Bits(value.integer)) {
            LogWarning("Unable to apply option %s; it is stored as a 64-bit integer instead of a string.", name);
            return;
        }
        section.SetInt(section.GetMachineKey(), key, static_cast<int>(value.integer));
        return;
    case kConfigParamText:
        if (isUserInfo)
            section.SetProtectedString(key, value.text);
        else
            SetRegistryString(section.GetMachineKey(), key, value.text);
        return;
    case kConfigParamBlob:
        if (isUserInfo)
            section.SetProtectedBinary(value.bytes, key);
        else
            SetRegistryBinary(section.GetMachineKey(), key, value.bytes);
        return;
    default:
        return;
    }
}

} // namespace

void ApplyConfigParams(ConfigDb& source, ConfigDb* comparison, bool applyAll, bool forcedOnly)
{
    wxArrayString names;
    if (!source.ListParams(names, forcedOnly)) {
        LogWarning("Options auto-configuration skipped.");
        return;
    }
    SettingsSection options(wxS("options"), true);
    SettingsSection scheduling(wxS("scheduling"), true);
    SettingsSection userInfo(wxS("userinfo"), false);
    for (const wxString& name : names) {
        const wxString sectionName = name.BeforeFirst(L'.');
        const wxString key = name.AfterFirst(L'.');
        SettingsSection* section = sectionName == wxS("options")      ? &options
                                   : sectionName == wxS("scheduling") ? &scheduling
                                   : sectionName == wxS("userinfo")   ? &userInfo
                                                                      : nullptr;
        ParamValue value;
        if (!section || !ReadParam(source, name, value))
            continue;
        // The marker is set before the test below, so it follows the database even when the value
        // is left alone.
        section->SetForced(key, value.forced);
        // Without applyAll, an unforced parameter gets past this test only if comparison holds it
        // as forced: a setting that goes from forced to unforced has its value written as well.
        if (!applyAll && !value.forced && !(comparison && HasOtherForcedFlag(*comparison, name, value.forced)))
            continue;
        // This must precede WriteParam, since it compares the new value with the setting still in
        // effect.
        RequestScansFor(name, value);
        WriteParam(*section, name, key, value);
    }
}

void ImportConfigParamsToRegistry()
{
    // If conf.dat cannot be opened, the listing fails and ApplyConfigParams stops there.
    ConfigDb conf;
    ApplyConfigParams(conf, nullptr, true, true);
}

void RemoveStaleForcedOptions()
{
    wxArrayString forcedNames;
    {
        // An unreadable list (a lock held past the timeout, a damaged file)
        // is unknown, not empty: the markers stay until it can be read.
        ConfigDb conf;
        if (!conf.ListParams(forcedNames, true))
            return;
    }
    wxRegKey key(GetForcedRegistryPath());
    if (!key.Exists())
        return;
    // Collected first: deleting while enumerating would skip the value
    // after each deleted one.
    wxArrayString stale;
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstValue(name, index); more; more = key.GetNextValue(name, index)) {
        // A value that is not a DWORD, or cannot be read, counts as 0 and is kept.
        long marker = 0;
        if (key.GetValueType(name) != wxRegKey::Type_Dword || !key.QueryValue(name, &marker))
            marker = 0;
        if (marker != 0 && FindSortedName(forcedNames, name) < 0)
            stale.Add(name);
    }
    for (const wxString& staleName : stale)
        key.DeleteValue(staleName);
}

int FindSortedName(const wxArrayString& sortedNames, const wxString& name)
{
    // Halves the range until it is empty. For "d" in {"a", "c", "e"}, "c" moves low to 2, "e"
    // moves high to 1, and the result is -1. An empty array starts with high at -1 and skips the
    // loop.
    int low = 0;
    int high = static_cast<int>(sortedNames.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = sortedNames[middle].compare(name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}
