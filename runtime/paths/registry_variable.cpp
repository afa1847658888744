/*
 * Resolves a reference of the form key\value|fallback into texts, adding for each text the SID it
 * belongs to at the same index of a second list. A key or value part that holds a variable is
 * expanded first, and the resolver then calls itself for each combination of the results. A
 * per-user key is read once under each hive present in HKEY_USERS, so the users' hives have to be
 * loaded beforehand; another key is read once, with the empty SID. The fallback is itself a path
 * pattern.
 */
#include "runtime/paths/path_patterns.h"

#include "platform/registry/reg_key.h"
#include "runtime/paths/user_environment.h"
#include "runtime/paths/user_hives.h"

namespace {

const wchar_t AllKeys[] = L"%allkeys%";
const wchar_t AllValueNames[] = L"%allvaluenames%";

struct RegistryVariable {
    wxString keyPath;
    bool literalKey = false;
    wxString valueName; // lower case
    bool literalValue = false;
    wxString fallback;
};

// Cuts at the last "|" first, because the fallback may contain backslashes of its own, then at the
// last backslash. "!HKLM\Soft\App\!Path|C:\App" gives the literal key "HKLM\Soft\App", the literal
// value "path" and the fallback "C:\App". Without a backslash the whole reference is the key and
// the value name stays empty.
RegistryVariable ParseVariable(const wxString& name)
{
    RegistryVariable variable;
    wxString reference = name;
    const int bar = name.Find(L'|', true);
    if (bar != wxNOT_FOUND) {
        variable.fallback = name.Mid(static_cast<size_t>(bar) + 1);
        reference = name.Left(static_cast<size_t>(bar));
    }
    const int separator = reference.Find(L'\\', true);
    variable.keyPath = separator == wxNOT_FOUND ? reference : reference.Left(static_cast<size_t>(separator));
    if (separator != wxNOT_FOUND)
        variable.valueName = reference.Mid(static_cast<size_t>(separator) + 1).Lower();
    variable.literalKey = variable.keyPath.StartsWith(L"!", &variable.keyPath);
    variable.literalValue = variable.valueName.StartsWith(L"!", &variable.valueName);
    return variable;
}

// Looks at the letters after "HK": "HKCU\Software" has "cu" at index 2, and "HKU\Software" has "u"
// there. A key marked literal is read as written, for no particular user.
bool IsPerUserKey(const wxString& keyPath, bool literal)
{
    if (literal)
        return false;
    const wxString lower = keyPath.Lower();
    return (lower.length() >= 5 && lower.Mid(2, 2) == L"cu") || (lower.length() >= 4 && lower[2] == L'u');
}

// Reads one key: its subkeys' names, its value names or one value's text,
// each with sid. A REG_EXPAND_SZ value is expanded as sid's user sees it
// (the system for the empty SID). Answers whether the value could be read
// (true for the two lists).
bool ReadKey(const wxString& keyName, const wxString& valueName, const wxString& sid, wxArrayString& values,
             wxArrayString& sids)
{
    wxRegKey key(keyName);
    if (!key.Open(wxRegKey::Read))
        return false;
    wxString item;
    long index = 0;
    if (valueName == AllKeys || valueName == AllValueNames) {
        const bool keys = valueName == AllKeys;
        for (bool more = keys ? key.GetFirstKey(item, index) : key.GetFirstValue(item, index); more;
             more = keys ? key.GetNextKey(item, index) : key.GetNextValue(item, index)) {
            values.Add(item);
            sids.Add(sid);
        }
        return true;
    }
    wxString text;
    // The text is read raw, so that its references are expanded below for sid's user and not from
    // the process's own environment.
    if (!key.QueryValue(valueName, text, true))
        return false;
    if (key.GetValueType(valueName) == wxRegKey::Type_Expand_String)
        ExpandUserEnvironment(text, sid);
    // An empty value adds no entry but still counts as read, so for a key that is not per-user it
    // keeps the fallback from being used.
    if (!text.empty()) {
        values.Add(text);
        sids.Add(sid);
    }
    return true;
}

bool ExpandFallback(const wxString& fallback, wxArrayString& values, wxArrayString& sids)
{
    if (fallback.empty())
        return false;
    ExpandPathPattern(fallback, values, sids, false);
    return true;
}

// Expanding a part gives its texts; the SIDs they came with are dropped.
wxArrayString ExpandPart(const wxString& part, bool literal)
{
    // A part without a variable also comes through as literal and yields exactly one text, even
    // when empty, so the caller's nested loops still run once for it.
    wxArrayString texts;
    if (literal) {
        texts.Add(part);
        return texts;
    }
    wxArrayString ignoredSids;
    ExpandPathPattern(part, texts, ignoredSids, false);
    return texts;
}

} // namespace

bool ResolveRegistryVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    const RegistryVariable variable = ParseVariable(name);
    // The two list markers contain "%" themselves and must not be mistaken for a variable to
    // expand.
    const bool listsValues = variable.valueName == AllKeys || variable.valueName == AllValueNames;
    const bool keyHasVariable = !variable.literalKey && variable.keyPath.Find(L'%') != wxNOT_FOUND;
    const bool valueHasVariable = !variable.literalValue && !variable.valueName.empty() && !listsValues &&
                                  variable.valueName.Find(L'%') != wxNOT_FOUND;
    if (keyHasVariable || valueHasVariable) {
        // A literal part keeps its "!" so that the second pass takes it
        // literally too.
        const wxString fallback = variable.fallback.empty() ? wxString() : L"|" + variable.fallback;
        // Two keys and three value names make six calls. Each carries the fallback along, so each
        // combination falls back by itself.
        for (const wxString& key : ExpandPart(variable.keyPath, !keyHasVariable)) {
            for (const wxString& value : ExpandPart(variable.valueName, !valueHasVariable)) {
                const wxString keyText = (variable.literalKey ? L"!" : L"") + key;
                const wxString valueText = (variable.literalValue ? L"!" : L"") + value;
                ResolveRegistryVariable(keyText + L"\\" + valueText + fallback, values, sids);
            }
        }
        return true;
    }
    if (IsPerUserKey(variable.keyPath, variable.literalKey)) {
        const wxString below = variable.keyPath.AfterFirst(L'\\');
        bool found = false;
        for (const wxString& hive : GetLoadedHiveNames()) {
            const wxString keyName = L"HKEY_USERS\\" + hive + (below.empty() ? L"" : L"\\" + below);
            // Growth of the list decides, not ReadKey's answer, which is also true for an empty
            // value or list. One user with a text is enough to keep the fallback out for all.
            const size_t before = values.size();
            ReadKey(keyName, variable.valueName, hive, values, sids);
            found = found || values.size() > before;
        }
        return found || ExpandFallback(variable.fallback, values, sids);
    }
    // A list over a key that cannot be opened counts as resolved, with no entries and no fallback.
    if (ReadKey(variable.keyPath, variable.valueName, wxString(), values, sids) || listsValues)
        return true;
    return ExpandFallback(variable.fallback, values, sids);
}
