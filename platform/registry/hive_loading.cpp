/*
 * Answers both calls with error codes alone and changes nothing in the registry.
 */
#include "platform/registry/hive_loading.h"

#include "platform/files/files.h"

LONG RegLoadKeyW(wxRegKey::StdKey key, const std::wstring& subKey, const std::wstring& file)
{
    if (key != wxRegKey::HKUSR && key != wxRegKey::HKLM)
        return ERROR_INVALID_PARAMETER;
    // Tested before ERROR_BADDB is returned, so that a missing file keeps its own code.
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(ERROR_BADDB);
}

LONG RegUnLoadKeyW(wxRegKey::StdKey key, const std::wstring& subKey)
{
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
}
