/*
 * Keeps the running totals of a backup set free of double counting: a size is added only when its
 * path or name is new to the set.
 */
#include "client/selection/backup_set_counting.h"

bool CountFile(BackupSet& set, const wxString& path, StatMachine& attributes)
{
    if (!set.IncludesFile(path, attributes))
        return false;
    if (set.countedPaths.insert(path).second) {
        const WIN32_FILE_ATTRIBUTE_DATA& found = attributes.GetAttributes(path);
        // Attributes of 0 mean the file could not be read; its path is taken out again so that a
        // later call can retry.
        if (found.dwFileAttributes != 0)
            set.countedSize += (std::int64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        else
            set.countedPaths.erase(path);
    }
    return true;
}

void CountVssFile(BackupSet& set, const VssFileEntry& entry)
{
    if (set.countedEntries.insert(entry.filename).second)
        set.entrySize += entry.filesize;
}

void ResetCounts(BackupSet& set)
{
    set.countedPaths.clear();
    set.countedSize = 0;
    set.countedEntries.clear();
    set.entrySize = 0;
}
