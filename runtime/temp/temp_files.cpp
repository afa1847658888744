/*
 * Keeps the private temporary folder and hands out numbered names in it. InitTempDirectory picks
 * the folder and stores it under folderLock; MakeTempFileName copies it and adds numbers from an
 * atomic counter until a name is free. Until the folder is set, names come back empty.
 */
#include "runtime/temp/temp_files.h"

#include "platform/files/files.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/temp/temp_directory.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

std::mutex folderLock;
wxString tempFolder; // guarded by folderLock

// The last number handed out, so the first name after a reset gets 1.
std::atomic<std::int32_t> nameCounter{0};

// The next number; 0x6FFFFFFF is still handed out, then counting restarts.
std::int32_t NextNameNumber()
{
    std::int32_t current = nameCounter.load();
    std::int32_t next;
    // A failed exchange reloads current, so next is worked out anew and no two threads take the
    // same number. From 0x6FFFFFFE the call returns 0x6FFFFFFF and stores 0, and the following
    // call returns 1.
    do
        next = current + 1;
    while (!nameCounter.compare_exchange_weak(current, next == 0x6FFFFFFF ? 0 : next));
    return next;
}

} // namespace

bool InitTempDirectory()
{
    wxString base = LookupTempDirectory();
    // Without a folder of the machine's choice, the service keeps its
    // temporary files below its own Data folder.
    if (base.empty() && IsProtectedFolder(GetDataFolder().ToStdWstring()))
        base = GetDataFolder();
    wxString folder;
    if (base.empty()) {
        LogError("No folder can take temporary files");
    } else {
        std::wstring privateFolder;
        if (MakePrivateFolder(base.ToStdWstring(), GetProductPrefixText().ToStdWstring(), privateFolder))
            folder = privateFolder;
        else
            LogSysError("Unable to make the private temp folder below %s", base);
    }
    // A failure is stored too: the empty folder replaces one kept earlier.
    std::lock_guard guard(folderLock);
    tempFolder = folder;
    nameCounter = 0;
    return !folder.empty();
}

wxString GetTempDirectory()
{
    std::lock_guard guard(folderLock);
    return tempFolder;
}

wxString MakeTempFileName()
{
    const wxString folder = GetTempDirectory();
    if (folder.empty())
        return wxString();
    const wxString prefix = GetProductPrefixText();
    for (;;) {
        const wxString name = wxString::Format("%s%s_%d", folder, prefix, NextNameNumber());
        const DWORD attributes = GetFileAttributesW(name.wc_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return name;
    }
}
