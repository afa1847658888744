/*
 * Resolves folder ids to a category and, depending on it, a CSIDL or a place below the profile
 * folder. KnownFolderManager::GetFolder tries the profile id, then the fixed table, then the
 * per-user kinds, and fills the caller's KnownFolder. Its GetPath hands the stored CSIDL to
 * SHGetFolderPathW at each call, so no path is kept.
 */
#include "platform/environment/known_folders.h"

#include "platform/environment/user_folders.h"
#include "platform/files/files.h"
#include "platform/system/uuid_from_string.h"

#include <algorithm>

const GUID FOLDERID_Profile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

namespace {

struct FixedFolder {
    const wchar_t* id;
    KF_CATEGORY category;
    int csidl;
};

// The 0 of the virtual row is never looked up as a CSIDL, since GetPath refuses that category
// first.
constexpr FixedFolder fixedFolders[] = {
    {L"f38bf404-1d43-42f2-9305-67de0b28fc23", KF_CATEGORY_FIXED, CSIDL_WINDOWS},
    {L"1ac14e77-02e7-4e5d-b744-2eb1ae5198b7", KF_CATEGORY_FIXED, CSIDL_SYSTEM},
    {L"905e63b6-c1bf-494e-b29c-65b732d3d21a", KF_CATEGORY_FIXED, CSIDL_PROGRAM_FILES},
    {L"7c5a40ef-a0fb-4bfc-874a-c0f2e0b9fa8e", KF_CATEGORY_FIXED, CSIDL_PROGRAM_FILESX86},
    {L"f7f1ed05-9f6d-47a2-aaae-29d317c6f066", KF_CATEGORY_FIXED, CSIDL_PROGRAM_FILES_COMMON},
    {L"de974d24-d9c6-4d3e-bf91-f4455120b917", KF_CATEGORY_FIXED, CSIDL_PROGRAM_FILES_COMMONX86},
    {L"62ab5d82-fdc1-4dc3-a9dd-070d1d495d97", KF_CATEGORY_FIXED, CSIDL_COMMON_APPDATA},
    {L"82a74aeb-aeb4-465c-a014-d097ee346d63", KF_CATEGORY_VIRTUAL, 0}, // the control panel
};

// A text that does not parse matches no id, because the parse result is tested before the
// comparison.
bool IsId(const wchar_t* text, const GUID& id)
{
    GUID parsed{};
    return UuidFromStringW(text, &parsed) == RPC_S_OK && IsEqualGUID(parsed, id);
}

} // namespace

HRESULT KnownFolder::GetPath(std::wstring& path) const
{
    // This also refuses an object that GetFolder has not filled, whose category is 0.
    if (definition.category != KF_CATEGORY_FIXED && definition.category != KF_CATEGORY_COMMON)
        return E_FAIL;
    wchar_t buffer[MAX_PATH];
    const HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (result == S_OK)
        path = buffer;
    return result;
}

HRESULT KnownFolderManager::GetFolder(const GUID& id, KnownFolder& folder) const
{
    // Clears what an earlier lookup left in the object, so after E_INVALIDARG it holds no old
    // folder.
    folder = KnownFolder();
    if (IsEqualGUID(id, FOLDERID_Profile)) {
        folder.definition.category = KF_CATEGORY_PERUSER;
        return S_OK;
    }
    for (const FixedFolder& fixed : fixedFolders) {
        if (IsId(fixed.id, id)) {
            folder.definition.category = fixed.category;
            folder.csidl = fixed.csidl;
            return S_OK;
        }
    }
    for (const UserFolderKind& kind : GetUserFolderKinds()) {
        if (kind.knownFolderId && IsId(kind.knownFolderId, id)) {
            folder.definition.category = KF_CATEGORY_PERUSER;
            folder.definition.fidParent = FOLDERID_Profile;
            // Copying char by char into wide characters is right for ASCII only; a path with other
            // characters would need a UTF-8 conversion here. The slashes are then turned, so "a/b"
            // becomes "a\b".
            const std::string relative = kind.homeRelativePath; // ASCII
            folder.definition.relativePath.assign(relative.begin(), relative.end());
            std::replace(folder.definition.relativePath.begin(), folder.definition.relativePath.end(), L'/', L'\\');
            return S_OK;
        }
    }
    return E_INVALIDARG;
}
