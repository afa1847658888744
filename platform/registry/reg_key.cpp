/*
 * Represents a registry key as a root, a path and a folder descriptor that is opened on first
 * need. Constructors only parse names; OpenFor turns the path into a descriptor through Locate and
 * OpenKeyAt, and value and listing calls then work on that descriptor. The object's mutex is not
 * recursive, so public methods take it once and go on through helpers that expect it held, or
 * leave the locking to the method they call. Enumeration runs over a stored copy of the names, and
 * a watch compares stored change counts with current ones.
 */
#include "platform/registry/reg_key.h"

#include "platform/base/last_error.h"
#include "platform/registry/hive.h"
#include "platform/registry/key_store.h"
#include "platform/registry/key_watch_queue.h"
#include "platform/registry/registry_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct RootName {
    wxRegKey::StdKey key;
    // Wide: the settings' caches build a key's name on every read.
    const wchar_t* longName;
    const wchar_t* shortName;
};

// Parsing and GetName share this table, so a name built by GetName, short or long, parses back to
// the same root.
constexpr RootName rootNames[] = {
    {wxRegKey::HKLM, L"HKEY_LOCAL_MACHINE", L"HKLM"},
    {wxRegKey::HKCU, L"HKEY_CURRENT_USER", L"HKCU"},
    {wxRegKey::HKUSR, L"HKEY_USERS", L"HKU"},
};

// Makes "Software\" and "Software" the same path, which matters where an empty path means the
// root.
wxString WithoutTrailingSeparator(wxString name)
{
    if (name.EndsWith("\\"))
        name.RemoveLast();
    return name;
}

// Guards both directions: an unlisted code such as 6 is refused on writing, and on reading it is
// caught before the cast to ValueType.
bool IsKnownType(DWORD type)
{
    switch (type) {
    case wxRegKey::Type_None:
    case wxRegKey::Type_String:
    case wxRegKey::Type_Expand_String:
    case wxRegKey::Type_Binary:
    case wxRegKey::Type_Dword:
    case wxRegKey::Type_Dword_big_endian:
    case wxRegKey::Type_Multi_String: return true;
    default: return false;
    }
}

// Asks about the folder itself, since values are replaced by renames inside it. AT_EACCESS checks
// the effective user, as a real write would, not the real one.
bool CanWrite(int key)
{
    if (faccessat(key, ".", W_OK, AT_EACCESS) == 0)
        return true;
    return FailWithErrno();
}

bool ListKeyNames(int key, bool usersRoot, std::vector<std::wstring>& names)
{
    return usersRoot ? ListHives(key, names) : ListSubkeys(key, names);
}

// The index is the position of the next name. With two names, calls with 0 and 1 return them and
// leave 1 and 2; the call with 2 fails and sets -1, and a further call with -1 fails the same way.
bool NextInListing(const std::vector<wxString>& listing, wxString& name, long& index)
{
    if (index < 0 || static_cast<size_t>(index) >= listing.size()) {
        index = -1;
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    name = listing[static_cast<size_t>(index++)];
    return true;
}

// The length is reset first because AppendData would otherwise add to what the caller's buffer
// already held.
void Fill(wxMemoryBuffer& buffer, const std::vector<BYTE>& data)
{
    buffer.SetDataLen(0);
    if (!data.empty())
        buffer.AppendData(data.data(), data.size());
}

} // namespace

// "hklm\Software\" gives the root HKLM and the path "Software", as root names compare without
// case. "HKLM" alone has no separator and gives an empty path, the root itself. With an unknown
// root the whole text is kept as the path, so GetName can still return it.
wxRegKey::wxRegKey(const wxString& strKey) : rootKnown(false), root(HKLM)
{
    const wxString rootName = strKey.BeforeFirst('\\');
    for (const RootName& candidate : rootNames) {
        if (rootName.IsSameAs(candidate.longName, false) || rootName.IsSameAs(candidate.shortName, false)) {
            rootKnown = true;
            root = candidate.key;
        }
    }
    subkey = WithoutTrailingSeparator(rootKnown ? strKey.AfterFirst('\\') : strKey);
}

wxRegKey::wxRegKey(StdKey keyParent, const wxString& strKey)
    : rootKnown(true), root(keyParent), subkey(WithoutTrailingSeparator(strKey))
{
}

// A parent that is a root has an empty path; joining it with a separator would start the child's
// path with a stray one.
wxRegKey::wxRegKey(const wxRegKey& parent, const wxString& relativePath)
    : rootKnown(parent.rootKnown), root(parent.root),
      subkey(WithoutTrailingSeparator(parent.subkey.empty() ? relativePath : parent.subkey + "\\" + relativePath))
{
}

wxRegKey::~wxRegKey()
{
    CloseLocked();
}

wxString wxRegKey::GetName(bool bShortPrefix) const
{
    if (!rootKnown)
        return subkey;
    const wchar_t* rootName = L"";
    for (const RootName& candidate : rootNames) {
        if (candidate.key == root)
            rootName = bShortPrefix ? candidate.shortName : candidate.longName;
    }
    wxString name(rootName);
    if (!subkey.empty()) {
        name.reserve(name.length() + 1 + subkey.length());
        name << L'\\' << subkey;
    }
    return name;
}

bool wxRegKey::Locate(KeyLocation& location) const
{
    if (!rootKnown) {
        SetLastError(ERROR_BADKEY);
        return false;
    }
    return LocateKey(root, subkey.ToStdWstring(), location);
}

// Reads only members fixed at construction, so it gives the same answer with or without the lock.
bool wxRegKey::IsUsersRoot() const
{
    return rootKnown && root == HKUSR && subkey.empty();
}

bool wxRegKey::IsOpened() const
{
    std::lock_guard guard(lock);
    return descriptor >= 0;
}

bool wxRegKey::Exists() const
{
    std::lock_guard guard(lock);
    return ExistsLocked();
}

bool wxRegKey::ExistsLocked() const
{
    if (descriptor >= 0)
        return true;
    KeyLocation location;
    if (!Locate(location))
        return false;
    // A root counts as existing once it can be located, even if its folder has not been made yet.
    if (subkey.empty())
        return true;
    const int key = OpenKeyAt(location, location.path.size(), false);
    if (key < 0)
        return false;
    close(key);
    return true;
}

bool wxRegKey::Open(AccessMode mode)
{
    std::lock_guard guard(lock);
    return OpenFor(mode);
}

// Const because the library's class opens keys from its const queries too.
// An open key keeps its descriptor until it is closed: opening it again for
// writing would pull the folder from under a reader of the same object.
bool wxRegKey::OpenFor(AccessMode mode) const
{
    if (descriptor >= 0) {
        // Read orders before Write, so only a step up to writing is checked. If the check fails
        // the key stays open for reading, and a later request to read does not lower the mode.
        if (mode > openMode && !CanWrite(descriptor))
            return false;
        openMode = std::max(mode, openMode);
        return true;
    }
    KeyLocation location;
    if (!Locate(location))
        return false;
    // A root exists always: its hive folder is made on first use.
    const int key = OpenKeyAt(location, location.path.size(), subkey.empty());
    if (key < 0)
        return false;
    // Checked before the descriptor is stored, so a refused open leaves the object closed.
    if (mode == Write && !CanWrite(key)) {
        close(key);
        return false;
    }
    descriptor = key;
    openMode = mode;
    return true;
}

bool wxRegKey::SetAccess(ObjectAccess access, DWORD administratorsGroup)
{
    return Create() && SetOpenFolderAccess(descriptor, access, administratorsGroup);
}

bool wxRegKey::Create(bool bOkIfExists)
{
    std::lock_guard guard(lock);
    if (!bOkIfExists && ExistsLocked()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (descriptor >= 0)
        return OpenFor(Write);
    KeyLocation location;
    if (!Locate(location))
        return false;
    // Starts at the hive and goes down one name at a time: for HKLM\Software\vantor it opens the
    // hive, then Software, then vantor. Each parent is closed once its child is open, so one
    // descriptor is held between steps. A failed step leaves -1, caught at the next turn or after
    // the loop; parents made by then remain.
    int key = OpenKeyAt(location, 0, true);
    for (const std::wstring& name : location.path) {
        if (key < 0)
            return false;
        const int child = CreateSubkey(key, name);
        close(key);
        key = child;
    }
    if (key < 0)
        return false;
    if (!CanWrite(key)) {
        close(key);
        return false;
    }
    descriptor = key;
    openMode = Write;
    return true;
}

bool wxRegKey::Close()
{
    std::lock_guard guard(lock);
    CloseLocked();
    return true;
}

// The stored listings are left alone, so an enumeration can go on after the key is closed.
// Disarming goes with giving up the watch: an armed watch implies a non-null pointer, which
// HasChanged relies on.
void wxRegKey::CloseLocked()
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    UnwatchKeyFolder(watch);
    watchArmed = false;
}

bool wxRegKey::DeleteSelf()
{
    std::lock_guard guard(lock);
    // Closed first, so the object ends up closed even when the deletion is refused below.
    CloseLocked();
    KeyLocation location;
    if (!Locate(location))
        return GetLastError() == ERROR_FILE_NOT_FOUND; // in a hive that does not exist
    // As the library's class does, refuse keys the system cannot do without.
    if (subkey.Find('\\') == wxNOT_FOUND) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Removal works on an entry of the parent folder, hence the path without its last name. A
    // missing parent means the key is missing too, which counts as deleted.
    const int parent = OpenKeyAt(location, location.path.size() - 1, false);
    if (parent < 0)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    const bool removed = RemoveSubkey(parent, location.path.back());
    close(parent);
    return removed;
}

bool wxRegKey::DeleteKey(const wxString& szKey)
{
    if (!Open(Write))
        return false;
    // The child is a separate object with its own lock, so deleting it cannot block on this one.
    wxRegKey child(*this, szKey);
    return child.DeleteSelf();
}

bool wxRegKey::DeleteValue(const wxString& szValue)
{
    std::lock_guard guard(lock);
    return OpenFor(Write) && DeleteValueFile(descriptor, szValue.ToStdWstring());
}

bool wxRegKey::HasValue(const wxString& szValue) const
{
    std::lock_guard guard(lock);
    DWORD type;
    return OpenFor(Read) && ReadValueType(descriptor, szValue.ToStdWstring(), type);
}

// Takes no lock of its own because GetKeyInfo does; locking here as well would deadlock.
bool wxRegKey::HasValues() const
{
    size_t values = 0;
    return GetKeyInfo(nullptr, nullptr, &values, nullptr) && values != 0;
}

bool wxRegKey::HasSubKey(const wxString& szKey) const
{
    return wxRegKey(*this, szKey).Exists();
}

bool wxRegKey::HasSubkeys() const
{
    size_t subkeys = 0;
    return GetKeyInfo(&subkeys, nullptr, nullptr, nullptr) && subkeys != 0;
}

wxRegKey::ValueType wxRegKey::GetValueType(const wxString& szValue) const
{
    std::lock_guard guard(lock);
    DWORD type;
    if (!OpenFor(Read) || !ReadValueType(descriptor, szValue.ToStdWstring(), type))
        return Type_None;
    if (!IsKnownType(type)) {
        SetLastError(ERROR_BADDB);
        return Type_None;
    }
    return static_cast<ValueType>(type);
}

// The type is stored only after it is known to be valid, but data may already be filled when an
// unknown type makes this fail.
bool wxRegKey::ReadValue(const wxString& name, ValueType& type, std::vector<BYTE>& data, bool systemOnly) const
{
    DWORD storedType;
    if (!OpenFor(Read) ||
        !(systemOnly ? ReadSystemValueFile : ReadValueFile)(descriptor, name.ToStdWstring(), storedType, data))
        return false;
    if (!IsKnownType(storedType)) {
        SetLastError(ERROR_BADDB);
        return false;
    }
    type = static_cast<ValueType>(storedType);
    return true;
}

bool wxRegKey::QueryValue(const wxString& szValue, wxString& strValue, bool raw) const
{
    return QueryText(szValue, strValue, raw, false);
}

bool wxRegKey::QuerySystemValue(const wxString& szValue, wxString& strValue) const
{
    return QueryText(szValue, strValue, false, true);
}

bool wxRegKey::QueryText(const wxString& szValue, wxString& strValue, bool raw, bool systemOnly) const
{
    std::lock_guard guard(lock);
    ValueType type;
    std::vector<BYTE> data;
    if (!ReadValue(szValue, type, data, systemOnly))
        return false;
    if (type != Type_String && type != Type_Expand_String) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::wstring text = FromUtf16Le(data.data(), data.size());
    // "abc" stored with its null is 8 bytes, so 4 characters, of which 3 remain. Only one null
    // goes; text stored without one is kept whole.
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    strValue = type == Type_Expand_String && !raw ? ExpandEnvironmentReferences(text) : text;
    return true;
}

bool wxRegKey::QueryValue(const wxString& szValue, long* plValue) const
{
    return QueryNumber(szValue, plValue, false);
}

bool wxRegKey::QuerySystemValue(const wxString& szValue, long* plValue) const
{
    return QueryNumber(szValue, plValue, true);
}

bool wxRegKey::QueryNumber(const wxString& szValue, long* plValue, bool systemOnly) const
{
    std::lock_guard guard(lock);
    ValueType type;
    std::vector<BYTE> data;
    if (!ReadValue(szValue, type, data, systemOnly))
        return false;
    // The size is tested too, because a raw write can store any number of bytes under a number
    // type and the line below reads exactly four.
    if ((type != Type_Dword && type != Type_Dword_big_endian) || data.size() != 4) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // Bytes 01 00 00 00 give 1. FF FF FF FF give 4294967295, which the 32-bit signed cast turns
    // into -1 before it widens to long.
    const DWORD value = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    *plValue = static_cast<std::int32_t>(value);
    return true;
}

bool wxRegKey::QueryValue(const wxString& szValue, wxMemoryBuffer& buf) const
{
    std::lock_guard guard(lock);
    ValueType type;
    std::vector<BYTE> data;
    if (!ReadValue(szValue, type, data))
        return false;
    if (type != Type_Binary) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    Fill(buf, data);
    return true;
}

bool wxRegKey::QueryRawValue(const wxString& szValue, ValueType& type, wxMemoryBuffer& buf) const
{
    std::lock_guard guard(lock);
    std::vector<BYTE> data;
    if (!ReadValue(szValue, type, data))
        return false;
    Fill(buf, data);
    return true;
}

bool wxRegKey::SetValue(const wxString& szValue, long lValue)
{
    // Higher bits are dropped where long has 64: 4294967297 is stored as 1, while -1 becomes four
    // FF bytes and reads back as -1.
    const DWORD value = static_cast<DWORD>(lValue);
    const BYTE data[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return SetRawValue(szValue, Type_Dword, data, sizeof data);
}

bool wxRegKey::SetValue(const wxString& szValue, const wxString& strValue)
{
    const std::vector<BYTE> data = ToUtf16Le(strValue.ToStdWstring());
    return SetRawValue(szValue, Type_String, data.data(), data.size());
}

bool wxRegKey::SetValue(const wxString& szValue, const wxMemoryBuffer& buf)
{
    return SetRawValue(szValue, Type_Binary, buf.GetData(), buf.GetDataLen());
}

bool wxRegKey::SetRawValue(const wxString& szValue, ValueType type, const void* data, size_t size)
{
    if (!IsKnownType(type)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard guard(lock);
    if (!OpenFor(Write))
        return false;
    // This root lists hives rather than ordinary subkeys and holds no values, so a write is
    // refused even when its folder is writable.
    if (IsUsersRoot()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return WriteValueFile(descriptor, szValue.ToStdWstring(), type, static_cast<const BYTE*>(data), size);
}

bool wxRegKey::GetKeyInfo(size_t* pnSubKeys, size_t* pnMaxKeyLen, size_t* pnValues, size_t* pnMaxValueLen) const
{
    std::lock_guard guard(lock);
    std::vector<std::wstring> subkeys;
    std::vector<std::wstring> values;
    // Both listings are complete before a result is stored, so on failure the caller's variables
    // are untouched.
    if (!OpenFor(Read) || !ListKeyNames(descriptor, IsUsersRoot(), subkeys) || !ListValues(descriptor, values))
        return false;
    const auto longest = [](const std::vector<std::wstring>& names) {
        size_t length = 0;
        for (const std::wstring& name : names)
            length = std::max(length, name.size());
        return length;
    };
    if (pnSubKeys)
        *pnSubKeys = subkeys.size();
    if (pnMaxKeyLen)
        *pnMaxKeyLen = longest(subkeys);
    if (pnValues)
        *pnValues = values.size();
    if (pnMaxValueLen)
        *pnMaxValueLen = longest(values);
    return true;
}

bool wxRegKey::GetFirstKey(wxString& strKeyName, long& lIndex)
{
    std::lock_guard guard(lock);
    std::vector<std::wstring> names;
    if (!OpenFor(Read) || !ListKeyNames(descriptor, IsUsersRoot(), names))
        return false;
    // Replaced only after the names were read, so a failed call keeps the former listing. A new
    // call replaces the listing that a running enumeration on this object reads from.
    keyListing.assign(names.begin(), names.end());
    lIndex = 0;
    return NextInListing(keyListing, strKeyName, lIndex);
}

// Needs neither an open key nor the disk, only the stored listing and the caller's index.
bool wxRegKey::GetNextKey(wxString& strKeyName, long& lIndex) const
{
    std::lock_guard guard(lock);
    return NextInListing(keyListing, strKeyName, lIndex);
}

bool wxRegKey::GetFirstValue(wxString& strValueName, long& lIndex)
{
    std::lock_guard guard(lock);
    std::vector<std::wstring> names;
    if (!OpenFor(Read) || !ListValues(descriptor, names))
        return false;
    // Kept apart from the subkey listing, so a loop over values may run inside one over subkeys of
    // the same object.
    valueListing.assign(names.begin(), names.end());
    lIndex = 0;
    return NextInListing(valueListing, strValueName, lIndex);
}

bool wxRegKey::GetNextValue(wxString& strValueName, long& lIndex) const
{
    std::lock_guard guard(lock);
    return NextInListing(valueListing, strValueName, lIndex);
}

bool wxRegKey::WatchForChanges(bool subtree, DWORD filter)
{
    // Masked before the comparison below, so stray bits do not make an equal filter look
    // different.
    filter &= REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
              REG_NOTIFY_CHANGE_SECURITY;
    if (subtree) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::lock_guard guard(lock);
    // The old baseline stays, so a change since the first arming is still reported; taking new
    // counts here would swallow it. Another filter does take new counts.
    if (watchArmed && watchFilter == filter)
        return true;
    if (!OpenFor(Read))
        return false;
    if (!watch && !(watch = WatchKeyFolder(descriptor)))
        return false;
    // What happened before arming is already in the registry for the next read.
    watchSeen = ReadKeyChanges(*watch);
    watchArmed = true;
    watchFilter = filter;
    return true;
}

// Leaves the object's own watch state alone. The notification holds its own share of the folder's
// watch, so it outlives the closing of this key.
bool wxRegKey::NotifyChange(DWORD filter, HANDLE event)
{
    std::lock_guard guard(lock);
    return OpenFor(Read) && NotifyKeyChange(descriptor, filter, event);
}

bool wxRegKey::HasChanged()
{
    std::lock_guard guard(lock);
    // After a reported change this stays true until the watch is armed again. Arm before reading
    // the values: a change during the reading then shows up at the next call.
    if (!watchArmed)
        return true;
    const KeyChanges now = ReadKeyChanges(*watch);
    const bool changed = now.self != watchSeen.self ||
                         ((watchFilter & REG_NOTIFY_CHANGE_LAST_SET) && now.values != watchSeen.values) ||
                         ((watchFilter & REG_NOTIFY_CHANGE_NAME) && now.subkeys != watchSeen.subkeys);
    if (changed)
        watchArmed = false;
    return changed;
}
