/*
 * Answers attribute queries from the disk and turns a folder listing's entry into the same kind of
 * record.
 */
#include "stores/config/stat_machine.h"

namespace {

// The only information level GetFileAttributesExW knows.
constexpr int kGetFileExInfoStandard = 0;

} // namespace

const WIN32_FILE_ATTRIBUTE_DATA& ConcreteStatMachine::GetAttributes(const wxString& path)
{
    // The member is reused for every path, so a failure must clear it or the previous path's
    // values would be returned.
    if (!GetFileAttributesExW(path.wc_str(), kGetFileExInfoStandard, &attributes))
        attributes = WIN32_FILE_ATTRIBUTE_DATA{};
    return attributes;
}

const WIN32_FILE_ATTRIBUTE_DATA& ConcreteStatMachine::PutAttributes(const wxString&,
                                                                    const WIN32_FILE_ATTRIBUTE_DATA& record)
{
    // The reference is to the caller's own record and lives only as long as that does.
    return record;
}

WIN32_FILE_ATTRIBUTE_DATA AttributesFromFindData(const WIN32_FIND_DATAW& findData)
{
    return WIN32_FILE_ATTRIBUTE_DATA{findData.dwFileAttributes, findData.ftCreationTime, findData.ftLastAccessTime,
                                     findData.ftLastWriteTime, findData.nFileSizeHigh, findData.nFileSizeLow};
}
