/*
 * Answers a listing of network connections from the mount table. Mounts are filtered by file
 * system type, their sources are rewritten as backslash names, and the names are gathered first so
 * that the result can be sized exactly. The entries and their texts then go into one heap block,
 * which the caller owns until it passes it to NetApiBufferFree.
 */
#include "platform/shares/network_uses.h"

#include "platform/drives/name_encoding.h"
#include "platform/volumes/mount_info.h"
#include "platform/volumes/volume_table.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool IsSmbFileSystem(const std::string& type)
{
    return type == "cifs" || type == "smb3" || type == "smbfs";
}

// "//srv/share/sub" as "\\srv\share\sub"; empty for a source of another form.
std::wstring ShareName(const std::string& source)
{
    if (source.size() < 3 || source.compare(0, 2, "//") != 0)
        return std::wstring();
    std::wstring name = FromUtf8(source);
    for (wchar_t& character : name) {
        if (character == L'/')
            character = L'\\';
    }
    // Drops trailing separators, so "//srv/share/" and "//srv/share" both give "\\srv\share". The
    // two leading backslashes stay in place.
    while (name.size() > 2 && name.back() == L'\\')
        name.pop_back();
    return name;
}

} // namespace

// The outputs are cleared before the level is checked, so a wrong level, an empty result or a
// failed allocation leaves a null buffer and zero counts.
DWORD NetUseEnum(const wchar_t* serverName, DWORD level, BYTE** buffer, DWORD preferredLength, DWORD* entriesRead,
                 DWORD* totalEntries, DWORD* resumeHandle)
{
    if (!buffer || !entriesRead || !totalEntries)
        return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    *entriesRead = *totalEntries = 0;
    if (level != 1)
        return ERROR_INVALID_LEVEL;
    std::vector<std::wstring> shares;
    for (const MountEntry& mount : ParseMountInfo(ReadMountInfoText())) {
        const std::wstring share = IsSmbFileSystem(mount.fileSystem) ? ShareName(mount.source) : std::wstring();
        if (!share.empty())
            shares.push_back(share);
    }
    if (shares.empty())
        return ERROR_SUCCESS;
    // One block, as the caller frees it with one call: the entries, then
    // the empty text that local names and passwords share, then the names.
    size_t size = shares.size() * sizeof(USE_INFO_1) + sizeof(wchar_t);
    for (const std::wstring& share : shares)
        size += (share.size() + 1) * sizeof(wchar_t);
    // The zeroed memory already ends the shared empty text, which is why nothing is written
    // through that pointer later.
    auto* block = static_cast<BYTE*>(std::calloc(1, size));
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* entries = reinterpret_cast<USE_INFO_1*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + shares.size() * sizeof(USE_INFO_1));
    wchar_t* const empty = text++;
    for (size_t i = 0; i < shares.size(); ++i) {
        std::wmemcpy(text, shares[i].c_str(), shares[i].size() + 1);
        entries[i] = USE_INFO_1{empty, text, empty, USE_OK, USE_DISKDEV, 0, 1};
        // Steps over the name and its terminator: after a name of 11 characters the next one
        // starts 12 further on.
        text += shares[i].size() + 1;
    }
    *buffer = block;
    *entriesRead = *totalEntries = DWORD(shares.size());
    return ERROR_SUCCESS;
}

// Pairs with the calloc above; null, as returned for an empty listing, does nothing.
DWORD NetApiBufferFree(void* buffer)
{
    std::free(buffer);
    return ERROR_SUCCESS;
}
