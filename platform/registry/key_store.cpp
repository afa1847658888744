#include "platform/registry/key_store.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/descriptor_io.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

namespace {

constexpr char subkeyPrefix = 'k';
constexpr char valuePrefix = 'v';
constexpr char keyNameEntry[] = "name";
constexpr size_t valueHeaderSize = 8;
constexpr size_t largestValueFile = 1024 * 1024;
constexpr size_t largestKeyNameFile = 4096;
constexpr int removalAttempts = 10;

std::atomic<unsigned> temporaryCounter{0};

// Hidden, so that no listing ever takes it for a key or a value.
std::string TemporaryName(char purpose)
{
    return std::string(".") + purpose + std::to_string(getpid()) + "-" + std::to_string(temporaryCounter++);
}

// Case folding must not depend on the locale a process happens to run in:
// every process has to map a name to the same entry.
wchar_t FoldCharacter(wchar_t c)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (unicode)
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
    return c < 0x80 ? static_cast<wchar_t>(std::toupper(static_cast<int>(c))) : c;
}

bool MustEscape(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%';
}

std::string EntryName(char prefix, const std::wstring& name)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string entry(1, prefix);
    for (unsigned char byte : ToUtf8(FoldNameCase(name))) {
        if (MustEscape(byte)) {
            entry += '%';
            entry += hexDigits[byte >> 4];
            entry += hexDigits[byte & 0xF];
        } else {
            entry += char(byte);
        }
    }
    return entry;
}

// The folded name behind an entry, for an entry whose name as created cannot
// be read.
std::wstring NameFromEntry(const std::string& entry)
{
    std::string utf8;
    for (size_t i = 1; i < entry.size(); ++i) {
        unsigned byte;
        if (entry[i] == '%' && i + 2 < entry.size() && std::sscanf(entry.c_str() + i + 1, "%2X", &byte) == 1) {
            utf8 += char(byte);
            i += 2;
        } else {
            utf8 += entry[i];
        }
    }
    return FromUtf8(utf8);
}

// The last error of a failed call inside an open key folder: a key deleted
// meanwhile (its folder is gone) reports as on Windows.
bool FailInKey(int key)
{
    const int error = errno;
    struct stat info;
    if (error == ENOENT && fstat(key, &info) == 0 && info.st_nlink == 0)
        SetLastError(ERROR_KEY_DELETED);
    else
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(error));
    return false;
}

void PutLittleEndian(std::vector<BYTE>& bytes, DWORD value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(BYTE(value >> shift));
}

DWORD GetLittleEndian(const BYTE* bytes)
{
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

struct StoredValue {
    DWORD type = 0;
    std::wstring name; // as created
    std::vector<BYTE> data;
    uid_t writer = 0; // the file's owner: who wrote the value last
    nlink_t links = 0;
};

// Reads the value file entry of key whole. What a user may have put in
// their own hive in its place (a link, a pipe, a huge file) is refused.
bool ReadStoredValue(int key, const std::string& entry, StoredValue& value)
{
    const int file = OpenRegularFile(key, entry.c_str());
    if (file < 0)
        return FailInKey(key);
    std::vector<BYTE> contents;
    struct stat info;
    const bool read = fstat(file, &info) == 0 && ReadAll(file, largestValueFile, contents);
    const int error = errno;
    close(file);
    if (!read) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    const size_t nameSize = contents.size() >= valueHeaderSize ? GetLittleEndian(contents.data() + 4) : 0;
    if (contents.size() < valueHeaderSize || nameSize > contents.size() - valueHeaderSize) {
        SetLastError(ERROR_BADDB);
        return false;
    }
    const auto nameStart = contents.begin() + valueHeaderSize;
    value.type = GetLittleEndian(contents.data());
    value.name = FromUtf8(std::string(nameStart, nameStart + static_cast<std::ptrdiff_t>(nameSize)));
    value.data.assign(nameStart + static_cast<std::ptrdiff_t>(nameSize), contents.end());
    value.writer = info.st_uid;
    value.links = info.st_nlink;
    return true;
}

// Removes a folder and everything in it; errno tells why not.
bool RemoveTree(int parent, const std::string& entry)
{
    const int folder = openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder < 0)
        return errno == ENOENT;
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return false;
    }
    std::vector<std::string> children;
    while (dirent* child = readdir(listing)) {
        const std::string childName = child->d_name;
        if (childName != "." && childName != "..")
            children.push_back(childName);
    }
    bool removed = true;
    for (const std::string& child : children) {
        if (unlinkat(folder, child.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        removed = (errno == EISDIR && RemoveTree(folder, child)) && removed;
    }
    closedir(listing);
    return removed && (unlinkat(parent, entry.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The entries of key whose names start with prefix and that are of type
// (S_IFDIR for subkeys, S_IFREG for values): a link or a pipe is neither.
bool ListEntries(int key, char prefix, mode_t type, std::vector<std::string>& entries)
{
    const int copy = dup(key);
    DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
    if (!listing) {
        if (copy >= 0)
            close(copy);
        return FailWithErrno();
    }
    rewinddir(listing); // the copy shares its position with the key's descriptor
    while (dirent* entry = readdir(listing)) {
        struct stat info;
        const bool ofType = entry->d_type != DT_UNKNOWN
                                ? mode_t(DTTOIF(entry->d_type)) == type
                                : fstatat(key, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                      (info.st_mode & S_IFMT) == type;
        if (entry->d_name[0] == prefix && ofType)
            entries.push_back(entry->d_name);
    }
    closedir(listing);
    return true;
}

void SortNames(std::vector<std::wstring>& names)
{
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring foldedA = FoldNameCase(a);
        const std::wstring foldedB = FoldNameCase(b);
        return foldedA != foldedB ? foldedA < foldedB : a < b;
    });
}

bool WriteKeyName(int folder, const std::wstring& name)
{
    const int file = openat(folder, keyNameEntry, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0)
        return false;
    const std::string utf8 = ToUtf8(name);
    const bool written =
        fchmod(file, 0644) == 0 && WriteAll(file, utf8.data(), utf8.size()) && fdatasync(file) == 0;
    const int error = errno;
    close(file);
    errno = error;
    return written;
}

bool ReadKeyName(int key, const std::string& entry, std::wstring& name)
{
    const int folder = openat(key, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    const int file = folder < 0 ? -1 : OpenRegularFile(folder, keyNameEntry);
    std::vector<BYTE> bytes;
    const bool read = file >= 0 && ReadAll(file, largestKeyNameFile, bytes);
    if (file >= 0)
        close(file);
    if (folder >= 0)
        close(folder);
    if (read)
        name = FromUtf8(std::string(bytes.begin(), bytes.end()));
    return read;
}

// Builds the subkey in a hidden folder, with its name, and renames it into
// place, so that no one ever sees a key without its name. Returns the open
// key, or -1; raced tells that another creator was first.
int MakeSubkey(int parent, const std::wstring& name, const std::string& entry, bool& raced)
{
    raced = false;
    std::string temporary;
    int made;
    do {
        temporary = TemporaryName('n');
        made = mkdirat(parent, temporary.c_str(), 0755);
    } while (made != 0 && errno == EEXIST);
    if (made != 0) {
        FailInKey(parent);
        return -1;
    }
    const int folder = openat(parent, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    const bool placed = folder >= 0 && fchmod(folder, 0755) == 0 && WriteKeyName(folder, name) &&
                        fsync(folder) == 0 &&
                        renameat2(parent, temporary.c_str(), parent, entry.c_str(), RENAME_NOREPLACE) == 0;
    const int error = errno;
    if (placed && fsync(parent) == 0)
        return folder;
    if (folder >= 0)
        close(folder);
    if (!placed) {
        RemoveTree(parent, temporary);
        raced = error == EEXIST || error == ENOTEMPTY;
        errno = error;
    }
    if (!raced)
        FailInKey(parent);
    return -1;
}

} // namespace

std::wstring FoldNameCase(const std::wstring& name)
{
    std::wstring folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldCharacter);
    return folded;
}

std::string SubkeyEntryName(const std::wstring& name)
{
    return EntryName(subkeyPrefix, name);
}

std::string ValueEntryName(const std::wstring& name)
{
    return EntryName(valuePrefix, name);
}

int OpenSubkey(int parent, const std::wstring& name)
{
    const int key = openat(parent, SubkeyEntryName(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (key < 0)
        FailInKey(parent);
    return key;
}

int CreateSubkey(int parent, const std::wstring& name)
{
    const std::string entry = SubkeyEntryName(name);
    for (;;) {
        const int key = openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (key >= 0)
            return key;
        if (errno != ENOENT) {
            FailInKey(parent);
            return -1;
        }
        bool raced;
        const int made = MakeSubkey(parent, name, entry, raced);
        if (made >= 0 || !raced)
            return made;
    }
}

bool RemoveSubkey(int parent, const std::wstring& name)
{
    const std::string entry = SubkeyEntryName(name);
    std::string doomed;
    int moved;
    do {
        doomed = TemporaryName('d');
        moved = renameat2(parent, entry.c_str(), parent, doomed.c_str(), RENAME_NOREPLACE);
    } while (moved != 0 && errno == EEXIST);
    if (moved != 0)
        return errno == ENOENT || FailInKey(parent);
    // The key is gone. A writer that still holds it open may add a file while
    // it is being removed, hence the retries; whatever stays behind is hidden
    // and goes with the parent key.
    for (int attempt = 0; attempt < removalAttempts && !RemoveTree(parent, doomed); ++attempt) {
        if (errno != ENOTEMPTY)
            break;
    }
    return fsync(parent) == 0 || FailInKey(parent);
}

bool ListSubkeys(int key, std::vector<std::wstring>& names)
{
    std::vector<std::string> entries;
    if (!ListEntries(key, subkeyPrefix, S_IFDIR, entries))
        return false;
    names.clear();
    for (const std::string& entry : entries) {
        std::wstring name;
        names.push_back(ReadKeyName(key, entry, name) ? name : NameFromEntry(entry));
    }
    SortNames(names);
    return true;
}

bool ListValues(int key, std::vector<std::wstring>& names)
{
    std::vector<std::string> entries;
    if (!ListEntries(key, valuePrefix, S_IFREG, entries))
        return false;
    names.clear();
    for (const std::string& entry : entries) {
        StoredValue value;
        if (ReadStoredValue(key, entry, value))
            names.push_back(value.name);
        else if (GetLastError() != ERROR_FILE_NOT_FOUND) // not deleted since it was listed
            names.push_back(NameFromEntry(entry));
    }
    SortNames(names);
    return true;
}

bool WriteValueFile(int key, const std::wstring& name, DWORD type, const BYTE* data, size_t size)
{
    StoredValue existing;
    const std::string utf8Name = ToUtf8(ReadStoredValue(key, ValueEntryName(name), existing) ? existing.name : name);
    if (valueHeaderSize + utf8Name.size() + size > largestValueFile) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    std::vector<BYTE> contents;
    contents.reserve(valueHeaderSize + utf8Name.size() + size);
    PutLittleEndian(contents, type);
    PutLittleEndian(contents, static_cast<DWORD>(utf8Name.size()));
    contents.insert(contents.end(), utf8Name.begin(), utf8Name.end());
    contents.insert(contents.end(), data, data + size);

    std::string temporary;
    int file;
    do {
        temporary = TemporaryName('t');
        file = openat(key, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (file < 0 && errno == EEXIST);
    if (file < 0)
        return FailInKey(key);
    // Flushed before the rename: after a crash the value is the old one or
    // the new one, never a torn one.
    bool written = fchmod(file, 0644) == 0 && WriteAll(file, contents.data(), contents.size()) && fdatasync(file) == 0;
    int error = errno;
    close(file);
    if (written) {
        written = renameat(key, temporary.c_str(), key, ValueEntryName(name).c_str()) == 0;
        error = errno;
    }
    if (!written) {
        unlinkat(key, temporary.c_str(), 0);
        errno = error;
        return FailInKey(key);
    }
    return fsync(key) == 0 || FailInKey(key);
}

bool ReadValueFile(int key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data)
{
    StoredValue value;
    if (!ReadStoredValue(key, ValueEntryName(name), value))
        return false;
    type = value.type;
    data = std::move(value.data);
    return true;
}

bool ReadSystemValueFile(int key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data)
{
    StoredValue value;
    if (!ReadStoredValue(key, ValueEntryName(name), value))
        return false;
    // Whoever may write the key may also rename or link a value of root's
    // into this name: the name it was written under must be this one.
    if (value.writer != 0 || value.links != 1 || FoldNameCase(value.name) != FoldNameCase(name)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    type = value.type;
    data = std::move(value.data);
    return true;
}

bool ReadValueType(int key, const std::wstring& name, DWORD& type)
{
    StoredValue value;
    if (!ReadStoredValue(key, ValueEntryName(name), value))
        return false;
    type = value.type;
    return true;
}

bool DeleteValueFile(int key, const std::wstring& name)
{
    if (unlinkat(key, ValueEntryName(name).c_str(), 0) != 0)
        return FailInKey(key);
    return fsync(key) == 0 || FailInKey(key);
}
