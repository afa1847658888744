// The registry: a persistent tree of keys with typed values, shared by every
// process of the machine, behind the base library's registry key class.
//
// The settings sections, the folder look-ups and the configuration store read
// and write their settings through wxRegKey, the class that the base library
// offers on Windows only. This is our own class of that name with the subset
// of its interface that they use, with the same meanings: methods return
// false on failure and leave the Windows error code in the thread's last
// error (GetLastError); unlike the library's class, nothing is logged.
//
// Roots. HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU) and HKEY_USERS
// (HKU). Each hive is a folder below C:\var\lib\windows\registry: the machine
// in "machine", each user's hive in "users\<hive name>". HKCU is the calling
// process's user's hive below HKU. Hives are named by their user's SID in
// canonical form only and used only while owned by that user; only root
// makes them (root's own on first use of HKCU, the users' ones through
// user_hive.h), so that no user can plant one that root reads (hive.h).
// Below HKU, the hives are the only keys: they cannot hold values, and a hive
// that is missing cannot be created through HKU.
//
// On disk. A key is a folder, a value a file in its key's folder. Names are
// case-insensitive and keep the case they were created with:
//     name       the key's name as created, UTF-8 (hive roots have none)
//     k<NAME>    a subkey: a folder like this one
//     v<NAME>    a value; "v" alone is the default (empty-named) value
//     .<any>     a temporary: a value or key being written, a key being deleted
// <NAME> is the name in upper case (simple Unicode mapping, independent of the
// locale) as UTF-8, with '%', '/' and control characters written as %XX; so
// any name is legal, and a key and a value of the same name can coexist. An
// encoded name has at most 254 bytes (ERROR_FILENAME_EXCED_RANGE otherwise).
// A value file holds its type (32 bits), the length in bytes of its name
// (32 bits), both little-endian, the name as created (UTF-8) and the data.
// Data are stored as Windows stores them: REG_DWORD little-endian,
// REG_DWORD_BIG_ENDIAN big-endian, and every string type as UTF-16LE with its
// terminating null (REG_MULTI_SZ: each string with its null, then one more),
// so sizes match those on Windows; wxMBConvUTF16LE converts raw string data.
//
// Atomicity. Every value is written to a temporary file in its key's folder,
// flushed, and renamed over the value, and the folder is flushed too: a
// reader sees the old or the new value whole, and a crash loses at most the
// write in progress, never one that has returned. A key is
// created as a temporary folder holding its name and renamed into place; a key
// is deleted by first renaming it to a temporary name, so that it vanishes at
// once and what is left of an interrupted removal never reads as a key.
// A change watch fits on top: every write and delete of a key's values is a
// rename or an unlink in the key's folder, which an inotify watch sees; all
// keys of a process share one inotify instance (key_watch_queue.h).
//
// A key deleted while it is open stays open on its deleted folder, as a
// handle does on Windows: its calls fail with ERROR_KEY_DELETED and its
// watch reports a change; closing it and using it again opens the key of
// that name anew, if one was made since.
//
// Thread-safety: any number of threads may use one wxRegKey object at once:
// one lock per object covers every call, reads and writes alike, and an open
// key keeps its descriptor until it is closed. Any number of objects,
// threads and processes may work on the same keys at once.
#pragma once

#include "platform/base/win_types.h"
#include "platform/registry/key_watch_queue.h"
#include "platform/security/object_access.h"

#include <wx/buffer.h>
#include <wx/string.h>

#include <memory>
#include <mutex>
#include <vector>

struct KeyLocation;

class wxRegKey {
public:
    enum StdKey { HKCU, HKLM, HKUSR };

    // Write includes Read.
    enum AccessMode { Read, Write };

    // The Windows type codes.
    enum ValueType {
        Type_None = 0,
        Type_String = 1,
        Type_Expand_String = 2,
        Type_Binary = 3,
        Type_Dword = 4,
        Type_Dword_big_endian = 5,
        Type_Multi_String = 7,
    };

    // A full name: root and path, "HKLM\Software\vantor" or
    // "HKEY_LOCAL_MACHINE\Software\vantor". An unknown root makes a key on
    // which every operation fails with ERROR_BADKEY.
    explicit wxRegKey(const wxString& strKey);
    wxRegKey(StdKey keyParent, const wxString& strKey);
    ~wxRegKey();
    wxRegKey(const wxRegKey&) = delete;
    wxRegKey& operator=(const wxRegKey&) = delete;

    // The full name with the short ("HKLM") or long root name.
    wxString GetName(bool bShortPrefix = true) const;

    // True when the key is open or exists; a root always exists.
    bool Exists() const;
    bool IsOpened() const;

    // Opens an existing key; a key open for reading is reopened for writing
    // when asked. Write fails with ERROR_ACCESS_DENIED without write access.
    bool Open(AccessMode mode = Write);
    // Creates the key and its missing parents and opens it for writing; with
    // bOkIfExists false an existing key fails with ERROR_ALREADY_EXISTS.
    bool Create(bool bOkIfExists = true);
    bool Close();

    // Not in the library's class: the stand-in for setting a key's access
    // list (RegSetKeySecurity). Creates the key when missing and gives its
    // folder the owner and mode of access (platform/security/object_access.h).
    bool SetAccess(ObjectAccess access, DWORD administratorsGroup);

    // The methods below open the key when it is not open (for reading or for
    // writing as they need) and leave it open.

    // Deletes the key with all its subkeys and values. A key that does not
    // exist counts as deleted. A root and its immediate subkeys (HKLM\Software,
    // a hive) are refused with ERROR_ACCESS_DENIED.
    bool DeleteSelf();
    // Deletes a subkey (a relative path) as DeleteSelf does.
    bool DeleteKey(const wxString& szKey);
    bool DeleteValue(const wxString& szValue);

    bool HasValue(const wxString& szValue) const;
    bool HasValues() const;
    // szKey may be a relative path.
    bool HasSubKey(const wxString& szKey) const;
    bool HasSubkeys() const;
    // Type_None when the value cannot be read (the last error says why).
    ValueType GetValueType(const wxString& szValue) const;

    // REG_SZ and REG_EXPAND_SZ; without raw, %NAME% in a REG_EXPAND_SZ is
    // replaced by the process's environment variable NAME when it is set. One
    // terminating null is dropped. Other types fail with ERROR_INVALID_DATA.
    bool QueryValue(const wxString& szValue, wxString& strValue, bool raw = false) const;
    // REG_DWORD and REG_DWORD_BIG_ENDIAN, the 4 bytes taken as stored (little-
    // endian) and sign-extended: long holds 32 bits on Windows.
    bool QueryValue(const wxString& szValue, long* plValue) const;
    // REG_BINARY only.
    bool QueryValue(const wxString& szValue, wxMemoryBuffer& buf) const;
    // Not in the library's class: as QueryValue, for a value that the system
    // account (root) wrote under this name; one that another account wrote,
    // or that was renamed or linked into the name, fails with
    // ERROR_ACCESS_DENIED. A key that the administrators group may write
    // (SetAccess) holds their values beside root's: what root must take as
    // its own word is read this way.
    bool QuerySystemValue(const wxString& szValue, wxString& strValue) const;
    bool QuerySystemValue(const wxString& szValue, long* plValue) const;
    // Any type: the type and the data as stored.
    bool QueryRawValue(const wxString& szValue, ValueType& type, wxMemoryBuffer& buf) const;

    // REG_DWORD of the low 32 bits.
    bool SetValue(const wxString& szValue, long lValue);
    // REG_SZ.
    bool SetValue(const wxString& szValue, const wxString& strValue);
    // REG_BINARY.
    bool SetValue(const wxString& szValue, const wxMemoryBuffer& buf);
    // A type of the list above (else ERROR_INVALID_PARAMETER), the data as
    // given (string types in UTF-16LE, see above).
    bool SetRawValue(const wxString& szValue, ValueType type, const void* data, size_t size);

    // Counts and longest name lengths (in characters) of subkeys and values;
    // any pointer may be null.
    bool GetKeyInfo(size_t* pnSubKeys, size_t* pnMaxKeyLen, size_t* pnValues, size_t* pnMaxValueLen) const;

    // Enumeration in case-insensitive order of names, over a listing taken by
    // GetFirstKey or GetFirstValue: changes made meanwhile, also deletions of
    // the names enumerated, do not disturb it. At the end the Next call
    // returns false with ERROR_NO_MORE_ITEMS and sets lIndex to -1.
    bool GetFirstKey(wxString& strKeyName, long& lIndex);
    bool GetNextKey(wxString& strKeyName, long& lIndex) const;
    bool GetFirstValue(wxString& strValueName, long& lIndex);
    bool GetNextValue(wxString& strValueName, long& lIndex) const;

    // Change notification. WatchForChanges arms a watch on the key's own
    // values (REG_NOTIFY_CHANGE_LAST_SET) and/or its subkeys' names
    // (REG_NOTIFY_CHANGE_NAME); only the key itself is watched, not the
    // subtree (a subtree watch fails with ERROR_NOT_SUPPORTED). HasChanged is
    // a zero-timeout test that touches no hive file: false while an armed
    // watch has seen nothing; true, disarming the watch, once it has; true
    // when no watch is armed. Closing the key disarms its watch.
    bool WatchForChanges(bool subtree, DWORD filter);
    bool HasChanged();
    // A notification of its own, apart from the watch above (what
    // RegNotifyChangeKeyValue with an event does): sets event once at the
    // key's next change that filter cares for. Cancel it with
    // CancelKeyChangeNotifications(event) before closing the event.
    bool NotifyChange(DWORD filter, HANDLE event);

private:
    wxRegKey(const wxRegKey& parent, const wxString& relativePath);
    bool Locate(KeyLocation& location) const;
    bool IsUsersRoot() const;
    // Take the lock.
    bool QueryText(const wxString& szValue, wxString& strValue, bool raw, bool systemOnly) const;
    bool QueryNumber(const wxString& szValue, long* plValue, bool systemOnly) const;
    // REQUIRES: lock held (for all four).
    bool ExistsLocked() const;
    bool OpenFor(AccessMode mode) const;
    void CloseLocked();
    bool ReadValue(const wxString& name, ValueType& type, std::vector<BYTE>& data, bool systemOnly = false) const;

    // Set by the constructors only.
    bool rootKnown;
    StdKey root;
    wxString subkey; // without trailing separator; the whole name when the root is unknown
    mutable std::mutex lock;
    mutable int descriptor = -1; // guarded by lock, as is everything below
    mutable AccessMode openMode = Read;
    std::vector<wxString> keyListing;
    std::vector<wxString> valueListing;
    std::shared_ptr<WatchedFolder> watch; // on the folder of descriptor, made on first use
    KeyChanges watchSeen;
    bool watchArmed = false;
    DWORD watchFilter = 0;
};

constexpr DWORD REG_NOTIFY_CHANGE_NAME = 0x1;
constexpr DWORD REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2;
constexpr DWORD REG_NOTIFY_CHANGE_LAST_SET = 0x4;
constexpr DWORD REG_NOTIFY_CHANGE_SECURITY = 0x8;
