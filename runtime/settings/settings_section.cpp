/*
 * Serves typed registry reads for one section from in-memory caches and writes straight to the
 * registry. A cached read takes the lock, lets RefreshIfChanged drop stale caches, then tries the
 * cache, the noted misses and finally the registry through ReadRegistry. Writes leave the caches
 * alone, apart from CacheString, and rely on the key's change watch to clear them before a later
 * read. Integers held by HoldValue stand in front of both paths until ReleaseValue. Protected
 * values travel as binary through the same cached read and are deciphered on each call, so the
 * cache holds only their stored form.
 */
#include "runtime/settings/settings_section.h"

#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/protected_values.h"

#include <optional>

namespace {

// Text of a REG_MULTI_SZ as stored (UTF-16LE), trailing nulls trimmed.
wxString MultiStringText(const wxMemoryBuffer& data)
{
    // Only the nulls at the end go; those between strings stay, so "a" and "b" stored as a, null,
    // b, null, null come back as a, null, b.
    wxString text(static_cast<const char*>(data.GetData()), wxMBConvUTF16LE(), data.GetDataLen());
    while (!text.empty() && text.Last() == L'\0')
        text.RemoveLast();
    return text;
}

bool ReadString(wxRegKey& key, const wxString& name, wxString& value)
{
    wxRegKey::ValueType type;
    wxMemoryBuffer data;
    // The raw read comes first to learn the type: a multi-string is decoded from these bytes,
    // while any other type is read again by QueryValue.
    if (!key.QueryRawValue(name, type, data))
        return false;
    if (type == wxRegKey::Type_Multi_String) {
        value = MultiStringText(data);
        return true;
    }
    if (!key.QueryValue(name, value))
        return false;
    while (!value.empty() && value.Last() == L'\0')
        value.RemoveLast();
    return true;
}

// Run before each write, so a key that was deleted since the section was constructed is made again
// rather than failing the write.
bool EnsureKey(wxRegKey& key)
{
    return key.Exists() || key.Create();
}

// Runs read on key with logging suppressed. A key deleted (and perhaps made
// anew) by another process since it was opened is opened again by its name,
// once. A value too large to be read is a fault of the hive rather than an
// expected miss, and is logged.
template <typename Read>
bool ReadRegistry(wxRegKey& key, const wxString& name, Read read)
{
    bool done;
    {
        // The inner block ends the suppression before the warning below, which has to reach the
        // log. The last error of a failed read chooses the retry here and later tells NoteAbsent
        // whether the miss may be kept, so read must leave it intact.
        ScopedLogSuppression quiet;
        done = (key.Exists() && read()) ||
               (GetLastError() == ERROR_KEY_DELETED && key.Close() && key.Exists() && read());
    }
    if (!done && GetLastError() == ERROR_FILE_TOO_LARGE)
        LogWarning("Ignoring the registry value %s\\%s: it is larger than a registry value may be", key.GetName(),
                   name);
    return done;
}

} // namespace

SettingsSection::SettingsSection(const wxString& sectionName, bool machineScope)
    : machineKey(GetSettingsRegistryPath() + L"\\" + sectionName),
      userKey(GetUserSettingsRegistryPath() + L"\\" + sectionName),
      forcedKey(GetForcedRegistryPath()),
      sectionName(sectionName),
      machineScope(machineScope)
{
    ScopedLogSuppression quiet;
    // The forced key is not created here; it comes into being with the first SetForced, through
    // EnsureKey.
    machineKey.Create();
    userKey.Create();
}

void SettingsSection::RefreshIfChanged(wxRegKey& key)
{
    ScopedLogSuppression quiet;
    // A change to one key empties the caches of all keys, since they share the same maps. Callers
    // refresh before they read, so the watch is armed again first and a write that lands after the
    // read still fires it.
    if (key.HasChanged()) {
        ClearCachesLocked();
        // Opened anew by its name: the key may have been deleted and made
        // again, and a watch on the deleted folder would never fire again.
        key.Close();
        key.WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET);
    }
}

bool SettingsSection::QueryString(wxRegKey& key, const wxString& name, wxString& value)
{
    std::lock_guard guard(lock);
    RefreshIfChanged(key);
    const CacheKey cacheKey{key.GetName(), name};
    if (const auto hit = stringCache.find(cacheKey); hit != stringCache.end()) {
        value = hit->second;
        return true;
    }
    // Misses are noted by key and name without a type, so a value found missing as text is also
    // known to be missing as an integer or as bytes.
    if (KnownAbsent(cacheKey))
        return false;
    if (!ReadRegistry(key, name, [&] { return ReadString(key, name, value); }))
        return NoteAbsent(cacheKey);
    stringCache[cacheKey] = value;
    return true;
}

bool SettingsSection::QueryBinary(wxRegKey& key, const wxString& name, ByteBuffer& value)
{
    std::lock_guard guard(lock);
    RefreshIfChanged(key);
    const CacheKey cacheKey{key.GetName(), name};
    if (const auto hit = bytesCache.find(cacheKey); hit != bytesCache.end()) {
        // The bytes are appended to a fresh buffer, so a caller that changes its result does not
        // alter the cached entry.
        value = ByteBuffer();
        value.AppendData(hit->second.GetData(), hit->second.GetDataLen());
        return true;
    }
    if (KnownAbsent(cacheKey))
        return false;
    wxRegKey::ValueType type;
    ByteBuffer data;
    if (!ReadRegistry(key, name, [&] { return key.QueryRawValue(name, type, data); }))
        return NoteAbsent(cacheKey);
    bytesCache[cacheKey] = data;
    value = ByteBuffer();
    value.AppendData(data.GetData(), data.GetDataLen());
    return true;
}

bool SettingsSection::QueryInt(wxRegKey& key, const wxString& name, int& value)
{
    std::lock_guard guard(lock);
    RefreshIfChanged(key);
    // Held values are looked up by name alone, before the key is considered: while a name is held
    // at 5, reads through the user key and through the machine key both give 5.
    if (const auto held = heldValues.find(name); held != heldValues.end()) {
        value = held->second;
        return true;
    }
    const CacheKey cacheKey{key.GetName(), name};
    if (const auto hit = intCache.find(cacheKey); hit != intCache.end()) {
        value = hit->second;
        return true;
    }
    if (KnownAbsent(cacheKey))
        return false;
    long stored = 0;
    if (!ReadRegistry(key, name, [&] { return key.QueryValue(name, &stored); }))
        return NoteAbsent(cacheKey);
    value = static_cast<int>(stored);
    intCache[cacheKey] = value;
    return true;
}

wxString SettingsSection::GetString(const wxString& name, const wxString& defaultValue)
{
    wxString value;
    return QueryString(machineKey, name, value) ? value : defaultValue;
}

bool SettingsSection::GetBool(const wxString& name, bool defaultValue)
{
    int value = 0;
    return QueryInt(machineKey, name, value) ? value != 0 : defaultValue;
}

// The lock is not recursive, and IsForced and QueryInt each take it, so this must not hold it
// around them. The lookups are therefore separate steps, and a write may fall between them.
int SettingsSection::GetIntForUser(const wxString& name, int defaultValue, bool perUser)
{
    int value = 0;
    if (perUser && !IsForced(name) && QueryInt(userKey, name, value))
        return value;
    return QueryInt(machineKey, name, value) ? value : defaultValue;
}

bool SettingsSection::GetBoolForUser(const wxString& name, bool defaultValue, bool perUser)
{
    return GetIntForUser(name, defaultValue ? 1 : 0, perUser) != 0;
}

wxString SettingsSection::GetStringForUser(const wxString& name, const wxString& defaultValue)
{
    wxString value;
    if (!IsForced(name) && QueryString(userKey, name, value))
        return value;
    return QueryString(machineKey, name, value) ? value : defaultValue;
}

wxString SettingsSection::GetSystemString(const wxString& name, const wxString& defaultValue)
{
    wxString value;
    // Goes past the caches and the held values, because a cached entry keeps no record of who
    // wrote it.
    if (!ReadRegistry(machineKey, name, [&] { return machineKey.QuerySystemValue(name, value); }))
        return defaultValue;
    while (!value.empty() && value.Last() == L'\0')
        value.RemoveLast();
    return value;
}

int SettingsSection::GetSystemInt(const wxString& name, int defaultValue)
{
    long value = 0;
    return ReadRegistry(machineKey, name, [&] { return machineKey.QuerySystemValue(name, &value); })
               ? static_cast<int>(value)
               : defaultValue;
}

wxString SettingsSection::ForcedName(const wxString& name) const
{
    return sectionName + L"." + name;
}

bool SettingsSection::IsForced(const wxString& name)
{
    int value = 0;
    // All sections share the forced key, hence the prefix: "automatic" in "scheduling" is looked
    // up as "scheduling.automatic". A stored 0 counts as not forced.
    return QueryInt(forcedKey, ForcedName(name), value) && value != 0;
}

ByteBuffer SettingsSection::GetProtectedBinary(const wxString& name, const ByteBuffer& defaultValue)
{
    ByteBuffer stored;
    // An empty REG_SZ has exactly two bytes: nothing shorter holds a value.
    if (!QueryBinary(machineKey, name, stored) || stored.GetDataLen() <= 2)
        return defaultValue;
    // The layers come off in the reverse of the order in which SetProtectedBinary put them on. A
    // stored value that cannot be deciphered gives an empty buffer here, not defaultValue.
    return DecryptWithBuiltinKey(UnprotectWithDpapi(machineScope, stored));
}

wxString SettingsSection::GetProtectedString(const wxString& name, const wxString& defaultValue)
{
    ByteBuffer stored;
    if (!QueryBinary(machineKey, name, stored) || stored.GetDataLen() <= 2)
        return defaultValue;
    const ByteBuffer plain = DecryptWithBuiltinKey(UnprotectWithDpapi(machineScope, stored));
    // FromUTF8 gives an empty string when the bytes are not valid UTF-8.
    return wxString::FromUTF8(static_cast<const char*>(plain.GetData()), plain.GetDataLen());
}

bool SettingsSection::SetProtectedBinary(const ByteBuffer& bytes, const wxString& name)
{
    // Empty input is stored as an empty text, which the getters' size test answers with the
    // default. A real value cannot be mistaken for it: even one byte becomes a full 8-byte block.
    if (bytes.GetDataLen() == 0)
        return SetRegistryString(machineKey, name, wxString());
    ByteBuffer protectedBytes;
    if (!ProtectWithDpapi(machineScope, EncryptWithBuiltinKey(bytes), protectedBytes))
        return false;
    return SetRegistryBinary(machineKey, name, protectedBytes);
}

bool SettingsSection::SetProtectedString(const wxString& name, const wxString& text)
{
    // Secrets are UTF-8 whatever the locale, so every process reads them alike.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    ByteBuffer bytes;
    // The length leaves out the terminating null, so an empty text gives zero bytes and is stored
    // as SetProtectedBinary stores empty input.
    bytes.AppendData(utf8.data(), utf8.length());
    return SetProtectedBinary(bytes, name);
}

bool SettingsSection::SetInt(wxRegKey& key, const wxString& name, int value)
{
    {
        // A held name ends here whichever key was passed, and the registry is not touched. The
        // block releases the lock before the write, so a slow write does not hold up cached reads.
        std::lock_guard guard(lock);
        if (const auto held = heldValues.find(name); held != heldValues.end()) {
            held->second = value;
            return true;
        }
    }
    ScopedLogSuppression quiet;
    return EnsureKey(key) && key.SetValue(name, static_cast<long>(value));
}

void SettingsSection::HoldValue(const wxString& name, int value)
{
    std::lock_guard guard(lock);
    heldValues[name] = value;
}

// Drops the held value without writing it. To save it, release the name first and then call
// SetInt, which while the name is held would change only the held value.
void SettingsSection::ReleaseValue(const wxString& name)
{
    std::lock_guard guard(lock);
    heldValues.erase(name);
}

bool SettingsSection::SetForced(const wxString& name, bool forced)
{
    return SetInt(forcedKey, ForcedName(name), forced ? 1 : 0);
}

bool SettingsSection::SetInt64(const wxString& name, std::int64_t value)
{
    return SetInt64ForUser(name, value, false);
}

bool SettingsSection::SetInt64ForUser(const wxString& name, std::int64_t value, bool forUser)
{
    // Stored as text rather than as a 32-bit number, so the full 64-bit range fits.
    return SetRegistryString(forUser ? userKey : machineKey, name,
                             wxString::Format("%lld", static_cast<long long>(value)));
}

void SettingsSection::CacheString(const wxString& name, const wxString& text)
{
    std::lock_guard guard(lock);
    // A pending change would otherwise empty the cache at the next read.
    RefreshIfChanged(machineKey);
    // The entry also hides a noted miss, because QueryString looks in stringCache before it asks
    // KnownAbsent.
    stringCache.emplace(CacheKey{machineKey.GetName(), name}, text);
}

bool SettingsSection::IsReadOnly()
{
    if (machineKeyAccess == Access::Untested) {
        ScopedLogSuppression quiet;
        // A separate key object is opened for writing, so the handle and the watch of machineKey
        // stay as they are.
        wxRegKey probe(machineKey.GetName());
        machineKeyAccess = probe.Open(wxRegKey::Write) ? Access::Writable : Access::ReadOnly;
    }
    return machineKeyAccess == Access::ReadOnly;
}

void SettingsSection::ClearCaches()
{
    std::lock_guard guard(lock);
    ClearCachesLocked();
}

// Takes no lock itself, as RefreshIfChanged calls it with the lock held. The noted misses must go
// together with the values, or a value written since would go on reading as missing.
void SettingsSection::ClearCachesLocked()
{
    stringCache.clear();
    intCache.clear();
    bytesCache.clear();
    absentValues.clear();
}

bool SettingsSection::KnownAbsent(const CacheKey& cacheKey)
{
    if (absentValues.count(cacheKey) == 0)
        return false;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return true;
}

bool SettingsSection::NoteAbsent(const CacheKey& cacheKey)
{
    // Only a value that is not there: another failure may pass.
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        absentValues.insert(cacheKey);
    return false;
}

bool SetRegistryString(wxRegKey& key, const wxString& name, const wxString& text)
{
    ScopedLogSuppression quiet;
    return EnsureKey(key) && key.SetValue(name, text);
}

bool SetRegistryBinary(wxRegKey& key, const wxString& name, const ByteBuffer& bytes)
{
    ScopedLogSuppression quiet;
    return EnsureKey(key) && key.SetValue(name, bytes);
}

bool DeleteRegistryValue(wxRegKey& key, const wxString& name)
{
    ScopedLogSuppression quiet;
    // Unlike the setters, this does not create a missing key: without the key there is no value to
    // delete.
    if (key.Exists() && key.HasValue(name))
        key.DeleteValue(name);
    return true;
}
