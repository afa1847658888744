/*
 * Implements the Windows file calls on POSIX descriptors: opening, reading, seeking, locking,
 * attributes, searches, and folder and name operations. Paths are translated first, the system
 * call follows, and errno becomes a Windows error, with PathError telling a missing folder from a
 * missing file. An open file is a FileObject whose bytes and pointer live in memory, or on disk
 * with the pointer in the object, or wholly in the descriptor; it moves along these in that order
 * and not back. Calls that need a real descriptor go through AsDiskFile, which forces the last
 * form, while reads, writes and seeks work in each form. No lock guards a FileObject's state here.
 */
#include "platform/files/files.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/descriptor_io.h"
#include "platform/files/file_information.h"
#include "platform/files/held_file.h"
#include "platform/files/read_attributes_at.h"
#include "platform/system/pending_operations.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An open file in one of three forms. With held set, the bytes are in memory and descriptor is -1;
// with kept set, the bytes are on disk but pointer and size are here; with neither, the
// descriptor's own pointer counts. held and kept are not set together: MoveToDisk fills one and
// clears the other. The object owns its descriptor and closes it.
class FileObject : public KernelObject {
public:
    FileObject(int descriptor, std::string posixPath, bool deleteOnClose)
        : descriptor(descriptor), posixPath(std::move(posixPath)), deleteOnClose(deleteOnClose)
    {
    }
    // A private file, held in memory until it moves to disk (MoveToDisk).
    explicit FileObject(std::string posixPath) : posixPath(std::move(posixPath)) { held.emplace(); }
    // The name is removed by the path given at the opening, so a file renamed since is not found
    // by it. An unnamed file needs no unlink: the system frees it when its last descriptor closes.
    ~FileObject() override
    {
        if (deleteOnClose)
            unlink(posixPath.c_str());
        if (descriptor >= 0)
            close(descriptor);
    }
    // -1 while the file is held.
    int descriptor = -1;
    // The path as given at the opening; for a held or unnamed file no directory entry need exist
    // there. It still serves to find the folder when a held file moves to disk.
    const std::string posixPath;
    bool deleteOnClose = false;
    std::optional<HeldFile> held;
    // A private file that moved to disk keeps its pointer and size here:
    // it is read and written at the pointer (pread, pwrite), so that a seek
    // or a size costs no system call (a third of the thread that sends
    // share files). None once its descriptor went out (AsDiskFile), which
    // gets the pointer.
    struct Kept {
        std::int64_t position = 0;
        std::int64_t size = 0;
    };
    std::optional<Kept> kept;
};

// One match of a search: the name to report in its Windows form, and the path its attributes are
// read by.
struct FindEntry {
    std::wstring name;
    std::string posixPath;
};

// A search's matches, listed once when it starts; next is the index of the first one not yet
// handed out. Files created later do not appear.
class FindObject : public KernelObject {
public:
    std::vector<FindEntry> entries;
    size_t next = 0;
};

// The cast tells a file from other kernel objects, such as a search handle. A held file stays in
// memory; use AsDiskFile where a descriptor is needed.
FileObject* AsFile(HANDLE handle)
{
    auto* file = (handle && handle != INVALID_HANDLE_VALUE) ? dynamic_cast<FileObject*>(handle) : nullptr;
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

bool Translate(const wchar_t* path, std::string& posixPath)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return ToPosixPath(path, posixPath);
}

// errno of an open/stat, refined as Windows reports it: a missing parent
// folder is a missing path, not a missing file.
DWORD PathError(const std::string& posixPath, int error)
{
    if (error != ENOENT)
        return ErrorFromErrno(error);
    // For "/srv/a/b.txt" this looks at "/srv/a": if that is missing or no folder, the path is what
    // was not found. For "/b.txt" the parent is empty, meaning the root, and needs no look. The
    // stat can change errno, which is why the error comes in as an argument.
    const std::string parent = posixPath.substr(0, posixPath.rfind('/'));
    struct stat info;
    if (!parent.empty() && (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

std::uint64_t ToFileTimeValue(const struct statx_timestamp& time)
{
    // tv_sec is converted to unsigned for the addition, which wraps to the right sum for times
    // between 1601 and 1970: -1 gives 11644473599. The check below keeps earlier times from
    // wrapping to a huge value.
    constexpr std::uint64_t epochDifference = 11644473600ULL;
    if (time.tv_sec < -static_cast<std::int64_t>(epochDifference))
        return 0;
    return (static_cast<std::uint64_t>(time.tv_sec + epochDifference)) * 10000000ULL + time.tv_nsec / 100;
}

void FillTimes(const struct statx& info, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    const bool hasBirth = info.stx_mask & STATX_BTIME;
    data.ftCreationTime = UInt64ToFileTime(ToFileTimeValue(hasBirth ? info.stx_btime : info.stx_mtime));
    data.ftLastAccessTime = UInt64ToFileTime(ToFileTimeValue(info.stx_atime));
    data.ftLastWriteTime = UInt64ToFileTime(ToFileTimeValue(info.stx_mtime));
}

} // namespace

// path is relative to folder, or to the current folder with AT_FDCWD. On failure only errno is
// set, not the last error, so that each caller can word the error with the full path it knows.
bool ReadAttributesAt(int folder, const char* path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    struct statx info;
    if (statx(folder, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return false;
    DWORD attributes = 0;
    const char* slash = std::strrchr(path, '/');
    const std::string_view name(slash ? slash + 1 : path);
    if (S_ISLNK(info.stx_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        // A link to a folder carries both marks, as a directory link does on Windows. A link whose
        // target is missing or is a file keeps the reparse mark alone.
        if (fstatat(folder, path, &target, 0) == 0 && S_ISDIR(target.st_mode))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(info.stx_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (!(info.stx_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // True for whatever is neither a folder nor a link. A regular ".cfg" with mode 0444 ends as
    // read-only, hidden and archive; a socket gets the normal mark here, which the next step swaps
    // for the device mark.
    if (attributes == 0 || attributes == FILE_ATTRIBUTE_READONLY || attributes == FILE_ATTRIBUTE_HIDDEN ||
        attributes == (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
        attributes |= S_ISREG(info.stx_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL;
    // A pipe, socket or device node: no file the system may read.
    if (!S_ISREG(info.stx_mode) && !S_ISDIR(info.stx_mode) && !S_ISLNK(info.stx_mode))
        attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_DEVICE;

    data.dwFileAttributes = attributes;
    FillTimes(info, data);
    // A link to a folder also reports 0, since it carries the folder mark. Any other link reports
    // its own size, not its target's.
    const std::uint64_t size = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : info.stx_size;
    data.nFileSizeHigh = DWORD(size >> 32);
    data.nFileSizeLow = DWORD(size & 0xFFFFFFFF);
    return true;
}

namespace {

bool ReadAttributes(const std::string& posixPath, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    if (ReadAttributesAt(AT_FDCWD, posixPath.c_str(), data))
        return true;
    SetLastError(PathError(posixPath, errno));
    return false;
}

// An unnamed file in the folder of posixPath, or -1 when its file system
// has none: no directory entry to make and remove, no lock on the folder
// that other creations wait for. Its access time is never kept: the first
// read after a write would otherwise dirty the inode, a journal write for
// every share file a backup sends.
int OpenUnnamed(const std::string& posixPath, int access, mode_t mode)
{
    // The slash is kept so that a file in the root gives "/" and not an empty path: "/srv/tmp/x"
    // gives "/srv/tmp/" and "/x" gives "/".
    const std::string folder = posixPath.substr(0, posixPath.rfind('/') + 1);
    // O_TMPFILE takes the folder's path and needs write access, so access must be O_WRONLY or
    // O_RDWR. Both callers see to that.
    return open(folder.c_str(), O_TMPFILE | O_NOATIME | access | O_CLOEXEC, mode);
}

// Gives a held private file the file it would have had from the start (an
// unnamed one, or a named delete-on-close one where the file system has
// none) with its bytes and pointer. A name that is taken is not taken over:
// nothing reserves it. False with the file system's error; the file stays
// held then, its bytes intact.
bool MoveToDisk(FileObject& file)
{
    // A reference into file.held, so it must not be used after the reset at the end.
    const HeldFile& held = *file.held;
    bool named = false;
    int descriptor = OpenUnnamed(file.posixPath, O_RDWR, 0666);
    if (descriptor < 0) {
        named = true;
        // O_EXCL makes the creation fail when the name exists, a link included, instead of opening
        // what is there.
        descriptor = open(file.posixPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            SetLastError(PathError(file.posixPath, errno));
            return false;
        }
    }
    if (!WriteAll(descriptor, held.Data(), size_t(held.Size()), nullptr, 0)) {
        // Saved before unlink and close can change it. Only a file that was created by name here
        // has a name to remove.
        const int error = errno;
        if (named)
            unlink(file.posixPath.c_str());
        close(descriptor);
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    // The object changes only now that all bytes are written, so a failure above leaves it held.
    // kept must be filled before the reset, as it reads the pointer and size from the held file.
    file.descriptor = descriptor;
    file.deleteOnClose = named;
    file.kept = FileObject::Kept{held.Position(), held.Size()};
    file.held.reset();
    return true;
}

// AsFile for what needs a descriptor: a held file moves to disk first, and
// a kept pointer goes to the descriptor.
FileObject* AsDiskFile(HANDLE handle)
{
    FileObject* file = AsFile(handle);
    if (!file || (file->held && !MoveToDisk(*file)))
        return nullptr;
    // From here on the descriptor's pointer is the only one: code outside may move it or write
    // through it, and the kept pointer and size would go stale. Nothing sets kept again for this
    // object. If the seek fails, kept stays and the handle can still be used.
    if (file->kept) {
        if (lseek(file->descriptor, file->kept->position, SEEK_SET) < 0) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
        file->kept.reset();
    }
    return file;
}

// SetFilePointerEx on a pointer the handle keeps (a held file's, or Kept):
// the same results as lseek's.
BOOL SeekKept(std::int64_t& pointer, std::int64_t size, std::int64_t distance, std::int64_t* newPosition,
              DWORD method)
{
    // With pointer 40 and size 100, FILE_CURRENT and -50 gives -10 and fails with the pointer
    // unmoved; FILE_END and -10 gives 90. A position past the end is allowed, as with lseek. A
    // method other than begin or current counts from the end.
    const std::int64_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? pointer : size;
    std::int64_t position = 0;
    if (__builtin_add_overflow(base, distance, &position) || position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    pointer = position;
    if (newPosition)
        *newPosition = position;
    return TRUE;
}

struct statx_timestamp ToStatxTimestamp(const timespec& time)
{
    struct statx_timestamp stamp {};
    stamp.tv_sec = time.tv_sec;
    stamp.tv_nsec = std::uint32_t(time.tv_nsec);
    return stamp;
}

// Uses open file description locks: they belong to the opening and not to the process, so two
// separately opened handles in one process conflict as they do on Windows. Closing another
// descriptor of the same file does not drop them, as it would with ordinary POSIX record locks.
// The zeroed structure matters, since these commands require l_pid to be 0.
bool SetLock(HANDLE handle, std::uint64_t offset, std::uint64_t length, short type, bool wait)
{
    FileObject* file = AsDiskFile(handle);
    if (!file)
        return false;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Offsets are unsigned on Windows and signed here, so a larger one is cut to the largest off_t
    // instead of turning negative.
    lock.l_start = static_cast<off_t>(std::min<std::uint64_t>(offset, LLONG_MAX));
    // Lengths past the largest offset mean "to the end and beyond" (length 0).
    lock.l_len = length > static_cast<std::uint64_t>(LLONG_MAX - lock.l_start) ? 0 : static_cast<off_t>(length);
    // A signal can interrupt a waiting lock; it is asked for again so that the caller sees only a
    // lock or a real failure.
    int result;
    do
        result = fcntl(file->descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno));
        return false;
    }
    return true;
}

std::uint64_t Join(DWORD low, DWORD high)
{
    return (std::uint64_t(high) << 32) | low;
}

wchar_t LowerCase(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(c));
}

// Matches name from n against pattern from p, ignoring case. For "axxb" and "a*b" the a's match,
// then the star tries to leave "xxb", "xb" and "b" to the rest of the pattern, and "b" fits.
bool MatchFrom(const std::wstring& name, size_t n, const std::wstring& pattern, size_t p)
{
    while (p < pattern.size()) {
        if (pattern[p] == L'*') {
            while (p < pattern.size() && pattern[p] == L'*')
                ++p;
            if (p == pattern.size())
                return true;
            // start may equal the name's size, so that a star can also take everything that is
            // left. Runs of stars were joined above, which spares needless nested attempts.
            for (size_t start = n; start <= name.size(); ++start) {
                if (MatchFrom(name, start, pattern, p))
                    return true;
            }
            return false;
        }
        if (n == name.size())
            return false;
        if (pattern[p] != L'?' && LowerCase(pattern[p]) != LowerCase(name[n]))
            return false;
        ++n;
        ++p;
    }
    return n == name.size();
}

void FillFindData(const FindEntry& entry, const WIN32_FILE_ATTRIBUTE_DATA& attributes, WIN32_FIND_DATAW& data)
{
    data = {};
    data.dwFileAttributes = attributes.dwFileAttributes;
    data.ftCreationTime = attributes.ftCreationTime;
    data.ftLastAccessTime = attributes.ftLastAccessTime;
    data.ftLastWriteTime = attributes.ftLastWriteTime;
    data.nFileSizeHigh = attributes.nFileSizeHigh;
    data.nFileSizeLow = attributes.nFileSizeLow;
    // Leaves room for the closing null in the fixed array; a longer name is cut.
    const size_t length = std::min(entry.name.size(), MAX_PATH - 1);
    std::copy_n(entry.name.begin(), length, data.cFileName);
    data.cFileName[length] = L'\0';
}

// Fills data from the next entry that still exists; false at the end.
bool NextFound(FindObject& search, WIN32_FIND_DATAW& data)
{
    while (search.next < search.entries.size()) {
        // next moves on before the attributes are read, so an entry that has vanished or cannot be
        // read is skipped and not tried again. The error such an entry leaves is replaced at the
        // end of the list.
        const FindEntry& entry = search.entries[search.next++];
        WIN32_FILE_ATTRIBUTE_DATA attributes;
        if (ReadAttributes(entry.posixPath, attributes)) {
            FillFindData(entry, attributes, data);
            return true;
        }
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

} // namespace

// Turns access and disposition into open flags, treats folders apart, tries an unnamed file for a
// private temporary one, then opens and checks what was really opened. The last error is set on
// success too, since callers can ask whether the file was there. The handle returned owns the
// descriptor.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return INVALID_HANDLE_VALUE;

    const bool reads = access & GENERIC_READ;
    const bool writes = access & GENERIC_WRITE;
    // Appending counts only without full write access: O_APPEND would send every write to the end
    // and defeat the file pointer.
    const bool appends = !writes && (access & FILE_APPEND_DATA);
    int flags = O_CLOEXEC;
    flags |= (writes || appends) ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (appends)
        flags |= O_APPEND;
    // The dispositions that can create a file do not follow a link in the last component, so
    // nothing is created or emptied through one. CREATE_NEW then fails with EEXIST and the other
    // two with ELOOP.
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT | O_NOFOLLOW; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)
        flags |= O_NOFOLLOW;

    // A read of what exists needs no look first: the open's own look tells
    // a folder, and this one walked the path again for every file read.
    const bool readsExisting = disposition == OPEN_EXISTING && !writes && !appends;
    struct stat existing;
    // stat follows links, so a link whose target is missing counts as not there.
    const bool existed = !readsExisting && stat(posixPath.c_str(), &existing) == 0;
    // A folder can only be opened for reading, with backup semantics, and by OPEN_EXISTING or
    // OPEN_ALWAYS. The flags are then built anew, because O_CREAT from OPEN_ALWAYS makes open fail
    // on a folder.
    if (existed && S_ISDIR(existing.st_mode)) {
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW ||
            disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING || writes || appends) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // A link that named the folder is still not followed when asked.
        flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (flags & O_NOFOLLOW);
    }

    // Counts only when the file is created, and the umask still applies: 0666 under umask 022
    // gives 0644.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // A new file that is shared with no one and goes when closed needs no name that others could
    // see. The write condition is also what O_TMPFILE asks for. The object gets deleteOnClose
    // false, as there is no name to remove and a later file at that path must stay.
    if (!existed && shareMode == 0 && (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) && writes &&
        (disposition == CREATE_NEW || disposition == CREATE_ALWAYS)) {
        // A file system without unnamed files gets the named one below.
        const int unnamed = OpenUnnamed(posixPath, flags & O_ACCMODE, mode);
        if (unnamed >= 0) {
            SetLastError(ERROR_SUCCESS);
            return new FileObject(unnamed, posixPath, false);
        }
    }
    // Never waits on a pipe or a device, and opens none: Windows paths name
    // files and folders only.
    const int descriptor = open(posixPath.c_str(), flags | O_NONBLOCK, mode);
    if (descriptor < 0) {
        const int error = errno;
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS
                     : error == ELOOP ? ERROR_CANT_RESOLVE_FILENAME
                                      : PathError(posixPath, error));
        return INVALID_HANDLE_VALUE;
    }
    // Asks the descriptor, because the path may name something else since the stat above. For a
    // plain read, which skipped that stat, this is where a folder without backup semantics is
    // refused.
    struct stat opened;
    const bool opensAsAsked =
        fstat(descriptor, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) &&
        !(readsExisting && S_ISDIR(opened.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS));
    // F_SETFL takes the status flags alone (O_APPEND here) and clears O_NONBLOCK.
    if (!opensAsAsked || fcntl(descriptor, F_SETFL, flags) != 0) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // As on Windows, OPEN_ALWAYS and CREATE_ALWAYS report whether the file was there.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return new FileObject(descriptor, posixPath, flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);
}

// Creates nothing on disk: the object starts as an empty held file and reaches its folder only
// when it outgrows memory or something needs a descriptor. The first disk error can therefore come
// from a later write, not from here.
HANDLE CreatePrivateFile(const wchar_t* path)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return INVALID_HANDLE_VALUE;
    // Fails as a creation would where the folder cannot take files: callers
    // count on it, and a held file meets its folder only when it moves.
    const std::string folder = posixPath.substr(0, posixPath.rfind('/') + 1);
    // Making an entry takes both write and search permission on the folder. AT_EACCESS checks with
    // the effective ids, the ones creation would use, instead of the real ones.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        SetLastError(PathError(posixPath, errno));
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return new FileObject(std::move(posixPath));
}

bool IsPrivateFileHeld(HANDLE handle)
{
    const FileObject* file = AsFile(handle);
    return file && file->held;
}

bool PrivateFileWouldBeHeld(std::int64_t bytes)
{
    // Two limits hold: one for a single file and one for the bytes of the held files together.
    // This is only a forecast and reserves nothing, so other files may use up the budget before
    // the bytes are written.
    return bytes <= HeldFile::kMaxBytes && HeldFile::BytesHeld() + bytes <= HeldFile::kBudget;
}

BOOL RewindPrivateFile(HANDLE handle, std::int64_t* size)
{
    FileObject* file = AsFile(handle);
    if (!file)
        return FALSE;
    if (file->held) {
        file->held->SetPosition(0);
        *size = file->held->Size();
        return TRUE;
    }
    // A file that had to be created by name falls through to the check below, which refuses it
    // while its name exists.
    if (file->kept && !file->deleteOnClose) {
        file->kept->position = 0;
        *size = file->kept->size;
        return TRUE;
    }
    struct stat info;
    if (fstat(file->descriptor, &info) != 0)
        return FailWithErrno();
    // No links left means that no path leads to the file. A named file, or something other than a
    // regular file, is refused before its pointer is moved.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (lseek(file->descriptor, 0, SEEK_SET) != 0)
        return FailWithErrno();
    *size = info.st_size;
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED*)
{
    FileObject* file = AsFile(handle);
    if (read)
        *read = 0;
    if (!file)
        return FALSE;
    if (file->held) {
        const DWORD got = DWORD(file->held->Read(buffer, count));
        if (read)
            *read = got;
        return TRUE;
    }
    DWORD total = 0;
    // One read may return less than asked, so it goes on until count is reached or the file ends.
    // Asking 10 bytes of a 4-byte file gives TRUE with 4 read, and the next call gives TRUE with
    // 0: that is how the end shows.
    while (total < count) {
        char* at = static_cast<char*>(buffer) + total;
        // With kept, the descriptor's own pointer is not used: each part is read at the kept
        // pointer plus what this call already has. The kept pointer moves once, when the call
        // ends.
        const ssize_t got = file->kept ? ::pread(file->descriptor, at, count - total, file->kept->position + total)
                                       : ::read(file->descriptor, at, count - total);
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes read before the failure are still reported and the kept pointer passes them, as
        // the descriptor's own pointer would have.
        if (got < 0) {
            if (file->kept)
                file->kept->position += total;
            if (read)
                *read = total;
            SetLastError(errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
            return FALSE;
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (file->kept)
        file->kept->position += total;
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped)
{
    FileObject* file = AsFile(handle);
    if (written)
        *written = 0;
    if (!file)
        return FALSE;
    if (file->held) {
        // The pointer may lie far out: past the bound the sum is not needed.
        const std::int64_t position = file->held->Position();
        // Memory takes the write only if the end position fits the limits, which Reserve decides.
        // Otherwise, and for any write at a given offset, the file moves to disk first and the
        // code below writes there with the pointer it had.
        if (!overlapped && position <= HeldFile::kMaxBytes && file->held->Reserve(position + std::int64_t(count))) {
            file->held->Write(buffer, count);
            if (written)
                *written = count;
            return TRUE;
        }
        if (!MoveToDisk(*file))
            return FALSE;
    }
    // An overlapped offset leaves the pointer where it is.
    const std::int64_t at = overlapped ? std::int64_t(Join(overlapped->Offset, overlapped->OffsetHigh))
                            : file->kept ? file->kept->position
                                         : -1;
    size_t total = 0;
    // at is -1 when neither an offset nor a kept pointer applies and the descriptor's own pointer
    // counts. total tells how much was written even when the call fails.
    const bool complete = WriteAll(file->descriptor, buffer, count, &total, off_t(at));
    // A partial write still moves the pointer and may grow the size. At size 100, 50 bytes at 80
    // give 130, while 10 bytes at 20 leave 100.
    if (file->kept) {
        if (!overlapped)
            file->kept->position += std::int64_t(total);
        file->kept->size = std::max(file->kept->size, at + std::int64_t(total));
    }
    if (written)
        *written = static_cast<DWORD>(total);
    return complete || FailWithErrno();
}

BOOL SetFilePointerEx(HANDLE handle, std::int64_t distance, std::int64_t* newPosition, DWORD method)
{
    FileObject* file = AsFile(handle);
    if (!file)
        return FALSE;
    if (file->held) {
        // Works on a copy, so a refused seek leaves the held file's pointer as it was.
        std::int64_t pointer = file->held->Position();
        if (!SeekKept(pointer, file->held->Size(), distance, newPosition, method))
            return FALSE;
        file->held->SetPosition(pointer);
        return TRUE;
    }
    if (file->kept)
        return SeekKept(file->kept->position, file->kept->size, distance, newPosition, method);
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(file->descriptor, distance, whence);
    if (position < 0) {
        // lseek gives EINVAL for a position before the start, which matches the error SeekKept
        // gives.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return FALSE;
    }
    if (newPosition)
        *newPosition = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, std::int64_t* size)
{
    FileObject* file = AsFile(handle);
    struct stat info;
    if (!file)
        return FALSE;
    if (file->held) {
        *size = file->held->Size();
        return TRUE;
    }
    // Holds without a system call because, while kept is set, WriteFile and SetEndOfFile update it
    // with each change, and the descriptor has not been handed out.
    if (file->kept) {
        *size = file->kept->size;
        return TRUE;
    }
    if (fstat(file->descriptor, &info) != 0)
        return FailWithErrno();
    *size = info.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle)
{
    FileObject* file = AsFile(handle);
    if (!file)
        return FALSE;
    if (file->held) {
        // The pointer may lie past the current end, so growing needs room in memory as a write
        // does. Without it the file moves to disk and is cut or extended there.
        if (file->held->Reserve(file->held->Position())) {
            file->held->SetEnd();
            return TRUE;
        }
        if (!MoveToDisk(*file))
            return FALSE;
    }
    if (file->kept) {
        // The size changes only after ftruncate succeeds, so that kept and the file agree after a
        // failure.
        if (ftruncate(file->descriptor, file->kept->position) != 0)
            return FailWithErrno();
        file->kept->size = file->kept->position;
        return TRUE;
    }
    const off_t position = lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->descriptor, position) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    FileObject* file = AsFile(handle);
    if (!file)
        return FALSE;
    // A held file is private and goes with its handle: nothing to keep.
    if (file->held)
        return TRUE;
    if (fdatasync(file->descriptor) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    FileObject* file = AsFile(handle);
    if (!file)
        return FALSE;
    // By descriptor: the file may have no name, or another one by now.
    struct statx info;
    // A held file has no inode to ask. The mask must be set, or FillTimes would take the
    // last-write time for the creation time. Reads are not timed, so the last write also serves as
    // the last access.
    if (file->held) {
        info.stx_mask = STATX_BTIME;
        info.stx_btime = ToStatxTimestamp(file->held->Created());
        info.stx_atime = info.stx_mtime = ToStatxTimestamp(file->held->Written());
    } else if (statx(file->descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return FailWithErrno();
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    FillTimes(info, data);
    if (creation)
        *creation = data.ftCreationTime;
    if (lastAccess)
        *lastAccess = data.ftLastAccessTime;
    if (lastWrite)
        *lastWrite = data.ftLastWriteTime;
    return TRUE;
}

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh)
{
    return SetLock(file, Join(offsetLow, offsetHigh), Join(lengthLow, lengthHigh), F_WRLCK, false);
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh)
{
    return SetLock(file, Join(offsetLow, offsetHigh), Join(lengthLow, lengthHigh), F_UNLCK, false);
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD lengthLow, DWORD lengthHigh, OVERLAPPED* overlapped)
{
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // fcntl needs a descriptor open for writing for the exclusive type and one open for reading
    // for the shared type, so the handle's access limits which lock it can get.
    const short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
    return SetLock(file, Join(overlapped->Offset, overlapped->OffsetHigh), Join(lengthLow, lengthHigh), type,
                   !(flags & LOCKFILE_FAIL_IMMEDIATELY));
}

DWORD GetFileAttributesW(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path, 0, &data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(const wchar_t* path, int, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    std::string posixPath;
    return Translate(path, posixPath) && ReadAttributes(posixPath, *data);
}

FolderAttributeReader::~FolderAttributeReader()
{
    if (descriptor >= 0)
        close(descriptor);
}

// Keeps the folder asked for last open, so a run of files in one folder resolves its path once. A
// folder that failed is remembered too, and asking for it again fails without another try. The
// comparison is of the exact text, so another spelling of the same folder opens it anew. The
// fields change without a lock, so one reader must not be used by two threads at once.
bool FolderAttributeReader::OpenFolder(std::wstring_view windowsFolder)
{
    if (opened && windowsFolder == folder)
        return descriptor >= 0;
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    opened = true;
    folder = windowsFolder;
    // O_PATH needs no read permission on the folder itself and is enough as a starting point for
    // statx.
    if (ToPosixPath(folder, posixFolder))
        descriptor = open(posixFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptor >= 0;
}

BOOL FolderAttributeReader::Read(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    const std::wstring_view text(path);
    const size_t separator = text.find_last_of(L"\\/");
    // "C:\data\a.txt" splits into "C:\data" and "a.txt" and uses the kept folder. "C:a.txt" and
    // "a.txt" depend on a current folder, which may change between calls, so they are resolved
    // each time.
    const bool absolute = text.size() > 2 && ((text[1] == L':' && std::iswalpha(text[0]) && (text[2] == L'\\' || text[2] == L'/')) ||
                                              (text[0] == L'\\' && text[1] == L'\\'));
    // The ordinary way gives what it gives for an odd name or a folder that
    // cannot be opened, its error included.
    if (!absolute || separator == std::wstring_view::npos || !OpenFolder(text.substr(0, separator)))
        return GetFileAttributesExW(path.c_str(), 0, &data);
    const std::wstring_view name = text.substr(separator + 1);
    // WindowsNameToLinux refuses "." and "..", which the ordinary way resolves.
    if (name.empty() || !WindowsNameToLinux(name, linuxName))
        return GetFileAttributesExW(path.c_str(), 0, &data);
    if (ReadAttributesAt(descriptor, linuxName.c_str(), data))
        return true;
    // Saved before the strings are built, which may change errno. The root's "/" is left out of
    // the join so that the path does not start with two slashes.
    const int error = errno;
    SetLastError(PathError((posixFolder == "/" ? std::string() : posixFolder) + "/" + linuxName, error));
    return false;
}

// With "*.*", the name "readme" matches because the pattern is first tried as "*". With "*.",
// "readme" matches and "a.txt" does not, since it has a dot.
bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern)
{
    // A trailing ".*" also matches names without an extension ("x*.*" matches "x_12").
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0 &&
        MatchFrom(name, 0, pattern.substr(0, pattern.size() - 2), 0))
        return true;
    // "x*." asks for names without an extension.
    if (pattern.size() > 1 && pattern.back() == L'.')
        return name.find(L'.') == std::wstring::npos && MatchFrom(name, 0, pattern.substr(0, pattern.size() - 1), 0);
    return MatchFrom(name, 0, pattern, 0);
}

// Lists the folder once, keeps the matching names in order, and returns the first that can still
// be read. The search object belongs to the caller, who frees it with FindClose; it holds no open
// folder meanwhile.
HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data)
{
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring full = pattern;
    const size_t separator = full.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? L"." : full.substr(0, separator + 1);
    const std::wstring namePattern = separator == std::wstring::npos ? full : full.substr(separator + 1);
    std::string posixFolder;
    if (!ToPosixPath(folder, posixFolder))
        return INVALID_HANDLE_VALUE;
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    DIR* directory = opendir(posixFolder.c_str());
    if (!directory) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new FindObject;
    // A drive's root has no "." and ".." entries on Windows, so neither the system's root nor the
    // machine root reports them.
    const bool atRoot = posixFolder == "/" || posixFolder == GetMachineRoot();
    const std::string prefix = posixFolder == "/" ? "" : posixFolder;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (atRoot && (name == "." || name == ".."))
            continue;
        // The two dot names are reported as they are; other names pass through the encoding that
        // gives Linux names a Windows form. The original name is what goes into the path.
        const std::wstring windowsName = (name == "." || name == "..") ? FromUtf8(name) : LinuxNameToWindows(name);
        if (MatchesWildcard(windowsName, namePattern))
            search->entries.push_back({windowsName, prefix + "/" + name});
    }
    closedir(directory);
    // readdir gives no useful order, so the names are sorted to make a search repeatable.
    std::sort(search->entries.begin(), search->entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    // Nothing matched, or nothing that matched can be read any more. The end-of-list error from
    // NextFound is replaced, because a first call reports a missing file.
    if (!NextFound(*search, *data)) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data)
{
    auto* search = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<FindObject*>(handle) : nullptr;
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return NextFound(*search, *data);
}

BOOL FindClose(HANDLE handle)
{
    return CloseHandle(handle);
}

BOOL DeleteFileW(const wchar_t* path)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return FALSE;
    struct stat info;
    // lstat looks at the link itself, so a link to a folder is not taken for a folder and unlink
    // removes the link alone.
    if (lstat(posixPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(posixPath.c_str()) != 0) {
        SetLastError(PathError(posixPath, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags)
{
    // A delayed operation is only recorded for later, and a missing target then means deletion.
    // Without the delay flag a null target is refused by Translate.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (!from) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return to ? SchedulePendingMove(from, to) : SchedulePendingDelete(from);
    }
    std::string source;
    std::string target;
    if (!Translate(from, source) || !Translate(to, target))
        return FALSE;
    // RENAME_NOREPLACE has the kernel refuse an existing target in the same step as the rename, so
    // no file created in between can be overwritten. A rename does not cross file systems; that
    // fails and nothing is copied.
    const unsigned renameFlags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), renameFlags) != 0) {
        const int error = errno;
        SetLastError(error == EEXIST ? ERROR_ALREADY_EXISTS : PathError(source, error));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(const wchar_t* path, void*)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return FALSE;
    if (mkdir(posixPath.c_str(), 0777) != 0) {
        const int error = errno;
        SetLastError(error == EEXIST ? ERROR_ALREADY_EXISTS : PathError(posixPath, error));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(const wchar_t* path)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return FALSE;
    if (rmdir(posixPath.c_str()) != 0) {
        const int error = errno;
        SetLastError(error == ENOTDIR ? ERROR_DIRECTORY : PathError(posixPath, error));
        return FALSE;
    }
    return TRUE;
}

bool CreateDirectoryTree(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    // The search starts at 1 to pass the leading slash. "/a/b/c" makes "/a", then "/a/b", then,
    // when no slash is left, the whole path.
    for (size_t slash = posixPath.find('/', 1);; slash = posixPath.find('/', slash + 1)) {
        const std::string prefix = posixPath.substr(0, slash);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            SetLastError(PathError(prefix, errno));
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // mkdir also gives EEXIST when a file has the name, so the loop can end without a folder; this
    // check catches that.
    struct stat info;
    if (stat(posixPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, wchar_t* buffer)
{
    char posix[PATH_MAX];
    std::wstring windows;
    if (!getcwd(posix, sizeof posix)) {
        FailWithErrno();
        return 0;
    }
    if (!FromPosixPath(posix, windows))
        return 0;
    // The result has two meanings. For a 6-character folder, a buffer of 7 is filled and gives 6,
    // the length without the null; a buffer of 6 is left alone and gives 7, the size needed. 0
    // means failure.
    if (windows.size() >= bufferLength)
        return static_cast<DWORD>(windows.size() + 1);
    std::copy(windows.begin(), windows.end(), buffer);
    buffer[windows.size()] = L'\0';
    return static_cast<DWORD>(windows.size());
}

BOOL SetCurrentDirectoryW(const wchar_t* path)
{
    std::string posixPath;
    if (!Translate(path, posixPath))
        return FALSE;
    if (chdir(posixPath.c_str()) != 0) {
        SetLastError(PathError(posixPath, errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetWindowsDirectoryW(wchar_t* buffer, unsigned size)
{
    static const std::wstring folder = L"C:\\var\\lib\\windows";
    // The folder has 18 characters: a size of 18 gives 19 and writes nothing, a size of 19 gives
    // 18 and fills the buffer.
    if (folder.size() >= size)
        return static_cast<DWORD>(folder.size() + 1);
    std::copy(folder.begin(), folder.end(), buffer);
    buffer[folder.size()] = L'\0';
    return static_cast<DWORD>(folder.size());
}

// Asking for the path moves a held file to disk and ends its kept pointer. If that fails the
// result is empty, with the last error set.
std::string GetHandlePosixPath(HANDLE handle)
{
    FileObject* file = AsDiskFile(handle);
    return file ? file->posixPath : std::string();
}

// The descriptor still belongs to the handle: the caller must not close it, nor use it after the
// handle is closed. Getting it makes the descriptor's pointer the current one for good.
int GetHandleDescriptor(HANDLE handle)
{
    FileObject* file = AsDiskFile(handle);
    return file ? file->descriptor : -1;
}

// The new handle takes over the descriptor and closes it with itself. The path is only remembered,
// not opened or checked, and is not deleted at the close.
HANDLE CreateHandleForDescriptor(int descriptor, std::string posixPath)
{
    return new FileObject(descriptor, std::move(posixPath), false);
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD options)
{
    // AsDiskFile hands the pointer to the descriptor first. The two descriptors share one open
    // file description, so both handles then see the same pointer, and locks taken through either
    // belong to both.
    FileObject* file = AsDiskFile(source);
    if (!file)
        return FALSE;
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (options != DUPLICATE_SAME_ACCESS) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The new descriptor closes on exec, as the source's does when CreateFileW opened it. The copy
    // gets deleteOnClose false, so a delete-on-close name goes when the source handle closes, even
    // if the copy is still open.
    const int descriptor = fcntl(file->descriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return FailWithErrno();
    *target = new FileObject(descriptor, file->posixPath, false);
    return TRUE;
}
