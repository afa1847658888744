/*
 * Turns the stored manifest number into a path, opens manifests, picks a number for a new file and
 * removes the files of the other numbers. SelectFreeManifestNumber changes which file is current,
 * and GetCurrentManifestPath follows it from then on. DeleteStaleManifestFiles spares only the
 * number stored when it starts, so it must run after the new number is set and while that is the
 * manifest to keep.
 */
#include "stores/manifest/manifest_files.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"

namespace {

constexpr int kManifestFileIndex = 8;

const wchar_t* const kCompanionSuffixes[] = {L"-journal", L"-wal", L"-shm"};

bool FileExists(const wxString& path)
{
    // A folder counts as existing too, so a folder bearing a manifest's name also keeps that
    // number taken.
    return GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES;
}

// The number whose manifest or companion the entry is, or -1 for any other
// name. Names are compared as Windows does, ignoring case.
int ManifestNumberOfEntry(wxString entry, const wxString& baseName)
{
    // At most one suffix is cut: "manifest.dat.12-wal" becomes "manifest.dat.12" and yields 12,
    // while "manifest.dat-wal" yields 0.
    for (const wchar_t* suffix : kCompanionSuffixes) {
        const wxString ending(suffix);
        if (entry.length() > ending.length() && entry.Right(ending.length()).CmpNoCase(ending) == 0) {
            entry.RemoveLast(ending.length());
            break;
        }
    }
    if (entry.CmpNoCase(baseName) == 0)
        return 0;
    // The length test demands at least one character after the dot, so "manifest.dat." is turned
    // away here and digits[0] below exists.
    if (entry.length() <= baseName.length() + 1 || entry.Left(baseName.length()).CmpNoCase(baseName) != 0 ||
        entry[baseName.length()] != '.')
        return -1;
    const wxString digits = entry.Mid(baseName.length() + 1);
    // Only the spelling the numbers are made with: no sign, no leading zero.
    if (digits.length() > 3 || digits[0] == '0' || !digits.IsNumber())
        return -1;
    long number = 0;
    digits.ToLong(&number);
    return static_cast<int>(number);
}

} // namespace

wxString GetManifestPathForNumber(int number)
{
    const wxString path = GetDataFilePath(kManifestFileIndex);
    // An unknown path stays empty, which callers test for; with a number appended it would become
    // ".5" and pass for a file name.
    if (path.empty() || number == 0)
        return path;
    return path + wxString::Format(".%d", number);
}

wxString GetCurrentManifestPath()
{
    return GetManifestPathForNumber(GetManifestNumber());
}

ManifestPtr OpenManifest(const wxString& name, bool readOnly)
{
    if (name.empty())
        return ManifestPtr(new SqliteManifest(kCurrentManifestName, readOnly));
    const wxString folder = GetDataFolder();
    if (folder.empty())
        return nullptr;
    const wxString path = folder + wxS("\\") + name;
    const DWORD attributes = GetFileAttributesW(path.wc_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return ManifestPtr(new SqliteManifest(path, readOnly));
}

bool SelectFreeManifestNumber()
{
    for (int number = 0; number <= kMaxManifestNumber; ++number) {
        const wxString path = GetManifestPathForNumber(number);
        if (path.empty())
            break;
        // A leftover companion is enough to skip a number, because SQLite could take an old
        // journal for that of the new database. If "manifest.dat" and "manifest.dat.1-wal" exist,
        // the number chosen is 2.
        bool taken = FileExists(path);
        for (const wchar_t* suffix : kCompanionSuffixes)
            taken = taken || FileExists(path + suffix);
        if (!taken)
            return SetManifestNumber(number);
    }
    // Reusing a number would have the download overwrite a manifest in use.
    LogError("No free manifest number: every manifest file from 0 to %d exists.", kMaxManifestNumber);
    return false;
}

void DeleteStaleManifestFiles()
{
    const wxString basePath = GetDataFilePath(kManifestFileIndex);
    // With an empty path the pattern below would be a bare "*", which searches the current
    // directory.
    if (basePath.empty())
        return;
    const wxString folder = basePath.BeforeLast('\\');
    const wxString baseName = basePath.AfterLast('\\');
    const int current = GetManifestNumber();

    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((basePath + wxS("*")).wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // The wildcard also finds names such as "manifest.dat.old"; they yield -1 and are kept.
        const int number = ManifestNumberOfEntry(entry.cFileName, baseName);
        if (number < 0 || number == current)
            continue;
        const wxString path = folder + wxS("\\") + entry.cFileName;
        // A file that cannot be deleted, for instance because it is still open, does not end the
        // loop; a later call finds it again.
        if (!DeleteFileW(path.wc_str()))
            LogSysError("Unable to delete old manifest file %s", path);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}
