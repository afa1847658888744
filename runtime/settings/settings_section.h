// Settings sections: every setting that is not kept in conf.dat lives in the
// registry in named sections ("options", "state", "scheduling", "userinfo",
// "cache", ...). A SettingsSection joins the section's machine key
// (HKLM\Software\<name>\<section>), the current user's key
// (HKCU\Software\<name>\<section>) and the key of imposed values
// (HKLM\Software\<name>\forced, one REG_DWORD "<section>.<value>" each),
// caches what it reads, a missing value too, and notices other processes'
// writes through the registry's change notification, so repeated reads
// never touch the hive.
//
// Getters never fail: an absent or unreadable value gives the caller's
// default. Every registry access runs with logging suppressed for the
// calling thread; only a value too large to be read is logged. A key
// deleted and made anew by another process is found again: when its watch
// fires, or a read finds it deleted, the key is opened anew by its name.
//
// Thread-safety: a section may be used from many threads at once; one lock
// guards its caches and is held for a whole cached read. Writes go through
// the same key objects, each of which takes its own lock for every call
// (reg_key.h), so a write never disturbs a read in progress.
#pragma once

#include "platform/registry/reg_key.h"
#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

class SettingsSection {
public:
    // Creates the machine and user keys when missing (failures ignored).
    // machineScope: protected values are protected for the whole machine
    // rather than for the calling account.
    SettingsSection(const wxString& sectionName, bool machineScope);
    SettingsSection(const SettingsSection&) = delete;
    SettingsSection& operator=(const SettingsSection&) = delete;

    wxRegKey& GetMachineKey() { return machineKey; }
    wxRegKey& GetUserKey() { return userKey; }
    wxRegKey& GetForcedKey() { return forcedKey; }
    const wxString& GetName() const { return sectionName; }
    bool IsMachineScope() const { return machineScope; }

    // Through the machine key. A present empty text is returned as such.
    wxString GetString(const wxString& name, const wxString& defaultValue);
    // Through the machine key: a 32-bit value, non-zero meaning true.
    bool GetBool(const wxString& name, bool defaultValue);
    // With perUser set and the value not forced, the user's value wins;
    // otherwise the machine value; otherwise the default.
    int GetIntForUser(const wxString& name, int defaultValue, bool perUser);
    // The same for a 32-bit value read as a bool (non-zero meaning true);
    // a held value of name answers as in GetIntForUser.
    bool GetBoolForUser(const wxString& name, bool defaultValue, bool perUser);
    // Reads a per-user text the same way as GetIntForUser.
    wxString GetStringForUser(const wxString& name, const wxString& defaultValue);
    // True when the forced key holds a non-zero "<section>.<name>".
    bool IsForced(const wxString& name);

    // The machine value as GetString and GetIntForUser read it, taken only
    // when root wrote it (wxRegKey::QuerySystemValue); otherwise the
    // default. For values that make the service run something, use a path
    // or reach a host: a key the administrators group may write holds their
    // values too, which are never root's word. Not cached.
    wxString GetSystemString(const wxString& name, const wxString& defaultValue);
    int GetSystemInt(const wxString& name, int defaultValue);

    // Protected values: see runtime/settings/protected_values.h for the layers.
    ByteBuffer GetProtectedBinary(const wxString& name, const ByteBuffer& defaultValue);
    wxString GetProtectedString(const wxString& name, const wxString& defaultValue);
    // False when the value could not be protected or written; nothing is
    // stored then.
    bool SetProtectedBinary(const ByteBuffer& bytes, const wxString& name);
    bool SetProtectedString(const wxString& name, const wxString& text);

    // Cached reads through any key object (normally one of the three above).
    bool QueryString(wxRegKey& key, const wxString& name, wxString& value);
    bool QueryBinary(wxRegKey& key, const wxString& name, ByteBuffer& value);
    bool QueryInt(wxRegKey& key, const wxString& name, int& value);

    // While name is held, integer reads give the held value and integer
    // writes change only it (an options page that has not saved yet).
    bool SetInt(wxRegKey& key, const wxString& name, int value);
    void HoldValue(const wxString& name, int value);
    void ReleaseValue(const wxString& name);

    bool SetForced(const wxString& name, bool forced);
    // The decimal text of value, into the machine key.
    bool SetInt64(const wxString& name, std::int64_t value);
    // The decimal text of value, into the user key when forUser, else into
    // the machine key.
    bool SetInt64ForUser(const wxString& name, std::int64_t value, bool forUser);
    // Puts text into the cache of the machine key's texts without writing
    // the registry, so that this process reads it until the caches are
    // cleared; a text already cached under name stays as it is.
    void CacheString(const wxString& name, const wxString& text);

    // Whether the calling process may not write the machine key. Tested once,
    // on the first call; later calls give the same answer.
    bool IsReadOnly();

    // Empties the caches (not the held values).
    void ClearCaches();

private:
    // Caches are keyed by key and value name: a user value never answers a
    // machine read.
    using CacheKey = std::pair<wxString, wxString>;

    // REQUIRES: lock held. Empties the caches when key changed and re-arms its watch.
    void RefreshIfChanged(wxRegKey& key);
    // REQUIRES: lock held.
    void ClearCachesLocked();
    // REQUIRES (both): lock held. Whether a read found no such value since
    // the caches were last emptied (last error set as the read set it).
    bool KnownAbsent(const CacheKey& cacheKey);
    // Notes a failed read's missing value; always false.
    bool NoteAbsent(const CacheKey& cacheKey);
    wxString ForcedName(const wxString& name) const;

    wxRegKey machineKey;
    wxRegKey userKey;
    wxRegKey forcedKey;
    const wxString sectionName;
    std::map<CacheKey, wxString> stringCache;
    std::map<CacheKey, int> intCache;
    std::map<CacheKey, ByteBuffer> bytesCache;
    std::set<CacheKey> absentValues; // read and found missing
    std::map<wxString, int> heldValues;
    enum class Access { Untested, Writable, ReadOnly };
    // Written without the lock: concurrent first tests only repeat the same open.
    std::atomic<Access> machineKeyAccess{Access::Untested};
    const bool machineScope;
    std::mutex lock;
};

// Uncached writes: create the key when missing, then write REG_SZ or
// REG_BINARY. The change watch of every section reading the key notices.
bool SetRegistryString(wxRegKey& key, const wxString& name, const wxString& text);
bool SetRegistryBinary(wxRegKey& key, const wxString& name, const ByteBuffer& bytes);
// Deletes the value when it exists; always true.
bool DeleteRegistryValue(wxRegKey& key, const wxString& name);
