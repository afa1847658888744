/*
 * Tries TEMP, then TMP, passing over one that is unset, empty or a POSIX path without a Windows
 * form.
 */
#include "platform/environment/temp_folder.h"

#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"

#include <cstdlib>

std::wstring GetSystemTempFolder()
{
    for (const char* name : {"TEMP", "TMP"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::wstring folder;
        // Without a leading slash the value counts as a Windows path already.
        if (value[0] != '/')
            return FromUtf8(value);
        if (FromPosixPath(value, folder))
            return folder;
    }
    return L"C:\\tmp";
}
