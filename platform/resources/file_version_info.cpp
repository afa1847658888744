// GetFileVersionInfoSizeW and GetFileVersionInfoW of resource_module.h.
#include "platform/resources/resource_module.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/resources/module_file.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// The version entry of the file's container; null with the last error set.
const ResourceEntry* FindVersionResource(const wchar_t* path, ResourceContainerReader& reader)
{
    std::string posixPath;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ToPosixPath(path, posixPath))
        return nullptr;
    const int descriptor = OpenModuleFile(posixPath);
    if (descriptor < 0)
        return nullptr;
    // The container is read into the reader's memory, so the descriptor can be closed before the
    // lookup, whatever the outcome.
    const bool read = ReadModuleContainer(descriptor, reader);
    close(descriptor);
    if (!read)
        return nullptr;
    const ResourceEntry* entry = reader.Find(RT_VERSION, 1);
    // A size of 0 is the failure answer of GetFileVersionInfoSizeW, so an empty entry has to carry
    // an error too.
    if (entry && entry->size == 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return entry;
}

} // namespace

DWORD GetFileVersionInfoSizeW(const wchar_t* path, DWORD* handle)
{
    if (handle)
        *handle = 0;
    ResourceContainerReader reader;
    // The entry points into reader, so reader has to outlive its use.
    const ResourceEntry* entry = FindVersionResource(path, reader);
    return entry ? entry->size : 0;
}

BOOL GetFileVersionInfoW(const wchar_t* path, DWORD, DWORD size, void* data)
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ResourceContainerReader reader;
    const ResourceEntry* entry = FindVersionResource(path, reader);
    if (!entry)
        return FALSE;
    // Copies no more than either side holds: a 100-byte buffer gets the first 100 bytes of a
    // 600-byte block and the call still succeeds.
    std::memcpy(data, reader.Data(*entry), std::min<DWORD>(size, entry->size));
    return TRUE;
}
