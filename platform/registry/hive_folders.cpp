/*
 * Treats folders as hives by copying trees: MirrorKey makes one key folder equal to another, and
 * loading, writing back, saving and replacing run it in different directions. LoadHiveFolder
 * leaves a marker with the source's path in the key, and WriteBack reads it to learn where
 * UnloadHiveFolder and RegFlushKey must copy to. RegReplaceKeyW only checks and queues a
 * replacement; ReplaceHiveFolder performs it from the queued strings. Helpers report failures
 * through the last error, which LastError turns into the returned code.
 */
#include "platform/registry/hive_folders.h"

#include "platform/base/last_error.h"
#include "platform/base/scoped_descriptor.h"
#include "platform/drives/drive_map.h"
#include "platform/files/file_operation.h"
#include "platform/registry/hive.h"
#include "platform/registry/key_store.h"
#include "platform/system/pending_operations.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The leading dot hides the marker from ListSubkeys and ListValues, which take only entries
// starting with k or v, so MirrorKey neither copies nor deletes it.
constexpr char kHiveMarker[] = ".hive";
constexpr size_t kLongestMarker = 64 * 1024;

// Opening functions set the last error when they fail.
int OpenFolder(const std::string& path)
{
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        FailWithErrno();
    return folder;
}

int OpenSubkeyFolder(int parent, const std::wstring& name)
{
    const int key = openat(parent, SubkeyEntryName(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (key < 0)
        FailWithErrno();
    return key;
}

// Called after a failure, so a last error still at ERROR_SUCCESS becomes ERROR_INVALID_FUNCTION;
// otherwise the failure would be returned as success.
LONG LastError()
{
    const DWORD error = GetLastError();
    return static_cast<LONG>(error == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : error);
}

bool IsSingleName(const std::wstring& name)
{
    return !name.empty() && name.find(L'\\') == std::wstring::npos;
}

// The key store gives names that differ only in case the same entry, so an exact comparison would
// make MirrorKey delete PATH when the source spells it Path.
bool ContainsName(const std::vector<std::wstring>& names, const std::wstring& name)
{
    const std::wstring folded = FoldNameCase(name);
    for (const std::wstring& candidate : names)
        if (FoldNameCase(candidate) == folded)
            return true;
    return false;
}

// Makes the key folder `to` hold exactly the values and keys of `from`.
bool MirrorKey(int from, int to)
{
    std::vector<std::wstring> names;
    std::vector<std::wstring> existing;
    if (!ListValues(from, names) || !ListValues(to, existing))
        return false;
    // With values A and B in the source and B and C in the target, this loop deletes C and the
    // next writes A and B.
    for (const std::wstring& name : existing)
        if (!ContainsName(names, name) && !DeleteValueFile(to, name))
            return false;
    for (const std::wstring& name : names) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ReadValueFile(from, name, type, data) || !WriteValueFile(to, name, type, data.data(), data.size()))
            return false;
    }
    if (!ListSubkeys(from, names) || !ListSubkeys(to, existing))
        return false;
    for (const std::wstring& name : existing)
        if (!ContainsName(names, name) && !RemoveSubkey(to, name))
            return false;
    for (const std::wstring& name : names) {
        // The source opens first, so a failure there adds no empty key to the target. CreateSubkey
        // opens an existing key, which the recursion then updates in place.
        const ScopedDescriptor source(OpenSubkeyFolder(from, name));
        const ScopedDescriptor target(source.IsOpen() ? CreateSubkey(to, name) : -1);
        if (!source.IsOpen() || !target.IsOpen() || !MirrorKey(source.Get(), target.Get()))
            return false;
    }
    return true;
}

// The root key folder of HKEY_LOCAL_MACHINE.
int OpenMachineFolder()
{
    KeyLocation location;
    return LocateKey(wxRegKey::HKLM, std::wstring(), location) ? OpenKeyAt(location, 0, false) : -1;
}

bool WriteMarker(int key, const std::string& file)
{
    const int marker = openat(key, kHiveMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return FailWithErrno();
    // A short write counts as failure, since a cut path would misdirect the write-back. The fsync
    // comes before LoadHiveFolder copies the first value.
    const bool written = write(marker, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
                         fsync(marker) == 0;
    if (!written)
        FailWithErrno();
    close(marker);
    return written;
}

// The file of a loaded hive; ERROR_INVALID_PARAMETER for another key.
bool ReadMarker(int key, std::string& file)
{
    const int marker = openat(key, kHiveMarker, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (marker < 0) {
        SetLastError(errno == ENOENT ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
        return false;
    }
    file.resize(kLongestMarker);
    const ssize_t length = read(marker, file.data(), file.size());
    close(marker);
    // A read that fills the buffer may have cut the path, so 65536 bytes are refused while 65535
    // pass. An empty marker names no file.
    if (length <= 0 || static_cast<size_t>(length) == kLongestMarker) {
        SetLastError(ERROR_BADDB);
        return false;
    }
    file.resize(static_cast<size_t>(length));
    return true;
}

// Copies a loaded key back to its file, if the file is still there.
bool WriteBack(int key)
{
    std::string file;
    if (!ReadMarker(key, file))
        return false;
    const ScopedDescriptor target(OpenFolder(file));
    // A file removed since loading is no failure: nothing is left to update, and the key can still
    // be unloaded.
    if (!target.IsOpen())
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    return MirrorKey(key, target.Get());
}

// A new private folder holding the tree of the key folder `from`.
bool SaveTree(int from, const std::string& path)
{
    // mkdir fails on any existing name, so the cleanup below deletes only a folder that this call
    // made.
    if (mkdir(path.c_str(), 0700) != 0)
        return FailWithErrno();
    const ScopedDescriptor target(OpenFolder(path));
    if (target.IsOpen() && fchmod(target.Get(), 0700) == 0 && MirrorKey(from, target.Get()))
        return true;
    // Kept across the cleanup, which may change the last error.
    const DWORD error = GetLastError();
    DeleteEntryTree(path);
    SetLastError(error);
    return false;
}

// The folder of a key that may take a hive: one directly below HKLM, or a
// hive below HKU.
int OpenHiveKey(wxRegKey::StdKey root, const std::wstring& subKey)
{
    KeyLocation location;
    if (!IsSingleName(subKey) || root == wxRegKey::HKCU) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // For SYSTEM below HKLM the path holds one name, so the depth is 1. Below HKU the SID goes
    // into location.hive and the path stays empty, so depth 0 opens the hive's root.
    return LocateKey(root, subKey, location) ? OpenKeyAt(location, location.path.size(), false) : -1;
}

} // namespace

LONG LoadHiveFolder(wxRegKey::StdKey root, const std::wstring& subKey, const std::wstring& folder)
{
    std::string file;
    if (root != wxRegKey::HKLM || !IsSingleName(subKey))
        return ERROR_INVALID_PARAMETER;
    if (!ToPosixPath(folder, file))
        return LastError();
    struct stat info;
    // Checked before the key is created, so a wrong path leaves no key behind. A link counts as no
    // folder.
    if (lstat(file.c_str(), &info) != 0)
        return static_cast<LONG>(ErrorFromErrno(errno));
    if (!S_ISDIR(info.st_mode))
        return ERROR_BADDB;
    wxRegKey key(root, subKey);
    // Create(false) fails on an existing key, so the RemoveSubkey below does not hit one that was
    // there before.
    if (!key.Create(false))
        return LastError();
    key.Close();
    const ScopedDescriptor parent(OpenMachineFolder());
    if (!parent.IsOpen())
        return LastError();
    bool loaded = false;
    {
        const ScopedDescriptor target(OpenSubkeyFolder(parent.Get(), subKey));
        const ScopedDescriptor source(OpenFolder(file));
        loaded = target.IsOpen() && source.IsOpen() && WriteMarker(target.Get(), file) &&
                 MirrorKey(source.Get(), target.Get());
    }
    if (loaded)
        return ERROR_SUCCESS;
    const LONG error = LastError();
    RemoveSubkey(parent.Get(), subKey);
    return error;
}

LONG UnloadHiveFolder(wxRegKey::StdKey root, const std::wstring& subKey)
{
    if (root != wxRegKey::HKLM || !IsSingleName(subKey))
        return ERROR_INVALID_PARAMETER;
    const ScopedDescriptor parent(OpenMachineFolder());
    if (!parent.IsOpen())
        return LastError();
    {
        const ScopedDescriptor key(OpenSubkeyFolder(parent.Get(), subKey));
        // The key is removed only after WriteBack succeeds. A key without a marker stops here with
        // ERROR_INVALID_PARAMETER and stays.
        if (!key.IsOpen() || !WriteBack(key.Get()))
            return LastError();
    }
    return RemoveSubkey(parent.Get(), subKey) ? ERROR_SUCCESS : LastError();
}

LONG RegFlushKey(wxRegKey::StdKey root)
{
    if (root != wxRegKey::HKLM)
        return ERROR_SUCCESS; // only HKLM takes hive folders
    const ScopedDescriptor parent(OpenMachineFolder());
    std::vector<std::wstring> names;
    if (!parent.IsOpen() || !ListSubkeys(parent.Get(), names))
        return LastError();
    for (const std::wstring& name : names) {
        const ScopedDescriptor key(OpenSubkeyFolder(parent.Get(), name));
        // ERROR_INVALID_PARAMETER is ReadMarker's answer for an ordinary key, which is passed
        // over; another error ends the flush.
        if (!key.IsOpen() || (!WriteBack(key.Get()) && GetLastError() != ERROR_INVALID_PARAMETER))
            return LastError();
    }
    return ERROR_SUCCESS;
}

LONG CopyHiveFolder(const std::wstring& source, const std::wstring& target)
{
    std::string from;
    std::string to;
    if (!ToPosixPath(source, from) || !ToPosixPath(target, to))
        return LastError();
    const ScopedDescriptor tree(OpenFolder(from));
    if (!tree.IsOpen())
        return LastError();
    return SaveTree(tree.Get(), to) ? ERROR_SUCCESS : LastError();
}

LONG RegReplaceKeyW(wxRegKey::StdKey root, const std::wstring& subKey, const std::wstring& newFile,
                    const std::wstring& oldFile)
{
    std::string replacement;
    std::string old;
    // The key is opened only to check it, so that the caller learns of a bad argument now, not at
    // the next start.
    if (!ScopedDescriptor(OpenHiveKey(root, subKey)).IsOpen() || !ToPosixPath(newFile, replacement) ||
        !ToPosixPath(oldFile, old))
        return LastError();
    struct stat info;
    if (lstat(replacement.c_str(), &info) != 0)
        return static_cast<LONG>(ErrorFromErrno(errno));
    if (!S_ISDIR(info.st_mode))
        return ERROR_BADDB;
    // ReplaceHiveFolder takes an existing oldFile for a tree already saved and would skip saving
    // the live one.
    if (lstat(old.c_str(), &info) == 0)
        return ERROR_ALREADY_EXISTS;
    const std::wstring keyName = (root == wxRegKey::HKLM ? L"HKLM\\" : L"HKU\\") + subKey;
    return AddPendingOperation({PendingOperationKind::ReplaceHive, {keyName, newFile, oldFile}}) ? ERROR_SUCCESS
                                                                                                 : LastError();
}

LONG ReplaceHiveFolder(const std::wstring& keyName, const std::wstring& newFile, const std::wstring& oldFile)
{
    const wxString rootName = wxString(keyName).BeforeFirst(L'\\');
    if (!rootName.IsSameAs(L"HKLM", false) && !rootName.IsSameAs(L"HKU", false))
        return ERROR_INVALID_PARAMETER;
    const wxRegKey::StdKey root = rootName.IsSameAs(L"HKU", false) ? wxRegKey::HKUSR : wxRegKey::HKLM;
    std::string replacement;
    std::string old;
    if (!ToPosixPath(newFile, replacement) || !ToPosixPath(oldFile, old))
        return LastError();
    // HKLM without a backslash leaves an empty rest and HKLM\A\B leaves A\B; OpenHiveKey refuses
    // both. Nothing is written before both folders are open.
    const ScopedDescriptor live(OpenHiveKey(root, wxString(keyName).AfterFirst(L'\\').ToStdWstring()));
    const ScopedDescriptor restored(OpenFolder(replacement));
    if (!live.IsOpen() || !restored.IsOpen())
        return LastError();
    struct stat info;
    // On a retry the live key may be partly replaced already, so the tree saved earlier is kept.
    if (lstat(old.c_str(), &info) != 0 && !SaveTree(live.Get(), old))
        return LastError();
    if (!MirrorKey(restored.Get(), live.Get()))
        return LastError();
    // Deleted last, so that a retry after a failed copy still finds the new tree.
    return DeleteEntryTree(replacement) ? ERROR_SUCCESS : LastError();
}
