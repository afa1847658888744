#include "platform/security/data_protection.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/ensure_folder.h"
#include "platform/files/files.h"
#include "platform/security/key_file.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr BYTE blobMagic[4] = {'v', 'n', 'd', 'p'};
constexpr BYTE blobVersion = 1;
constexpr BYTE accountScope = 0;
constexpr BYTE machineScope = 1;
constexpr size_t headerSize = 6;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
constexpr size_t overhead = headerSize + nonceSize + tagSize;
constexpr size_t keySize = 32;
constexpr DWORD knownFlags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct ScopeFiles {
    std::wstring folder;  // the scope key's folder
    std::wstring keyFile; // the key itself
};

bool GetProtectFolder(std::wstring& folder)
{
    wchar_t windowsFolder[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    folder = std::wstring(windowsFolder, length) + L"\\protect";
    return true;
}

bool GetScopeFiles(BYTE scope, ScopeFiles& files)
{
    std::wstring protectFolder;
    if (!GetProtectFolder(protectFolder))
        return false;
    if (scope == machineScope) {
        files.folder = protectFolder;
        files.keyFile = protectFolder + L"\\machine.key";
    } else {
        files.folder = protectFolder + L"\\users\\" + std::to_wstring(geteuid());
        files.keyFile = files.folder + L"\\user.key";
    }
    return true;
}

// Makes the folders down to the scope key's own. An account's folder that
// someone else made, or that others may enter, is refused: whoever owns it
// could swap or remove the key.
bool PrepareScopeFolders(BYTE scope, const ScopeFiles& files)
{
    std::wstring protectFolder;
    std::string posixProtect;
    if (!GetProtectFolder(protectFolder) || !ToPosixPath(protectFolder, posixProtect))
        return false;
    if (!EnsureFolderTree(posixProtect))
        return false;
    if (scope == machineScope)
        return true;
    std::string posixAccount;
    if (!EnsureFolder(posixProtect + "/users", 01777) || !ToPosixPath(files.folder, posixAccount) ||
        !EnsureFolder(posixAccount, 0700))
        return false;
    struct stat info;
    if (lstat(posixAccount.c_str(), &info) != 0)
        return FailWithErrno();
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool MakeKey(std::vector<BYTE>& key)
{
    key.resize(keySize);
    if (RAND_priv_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        ERR_clear_error();
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    return true;
}

// The key of scope; made first when create is set and it is missing.
bool LoadScopeKey(BYTE scope, bool create, std::vector<BYTE>& key)
{
    ScopeFiles files;
    if (!GetScopeFiles(scope, files))
        return false;
    const KeyFileReaders readers = scope == machineScope ? KeyFileReaders::Everyone : KeyFileReaders::Owner;
    const bool loaded = create ? PrepareScopeFolders(scope, files) && ReadOrCreateKeyFile(files.keyFile, readers, MakeKey, key)
                               : ReadKeyFile(files.keyFile, readers, key);
    if (!loaded)
        return false;
    if (key.size() != keySize) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

BOOL CipherFailure(DWORD error)
{
    ERR_clear_error();
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL CryptProtectData(const BYTE* data, DWORD size, DWORD flags, std::vector<BYTE>& blob)
{
    if ((flags & ~knownFlags) != 0 || (size > 0 && !data) || size > INT_MAX - overhead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE scope = (flags & CRYPTPROTECT_LOCAL_MACHINE) ? machineScope : accountScope;
    std::vector<BYTE> key;
    if (!LoadScopeKey(scope, true, key))
        return FALSE;

    std::vector<BYTE> sealed(overhead + size);
    std::copy(std::begin(blobMagic), std::end(blobMagic), sealed.begin());
    sealed[4] = blobVersion;
    sealed[5] = scope;
    BYTE* nonce = sealed.data() + headerSize;
    BYTE* cipherText = nonce + nonceSize;
    if (RAND_bytes(nonce, static_cast<int>(nonceSize)) != 1)
        return CipherFailure(ERROR_INVALID_FUNCTION);

    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool sealedOk = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                          EVP_EncryptUpdate(context.get(), nullptr, &length, sealed.data(), headerSize) == 1 &&
                          (size == 0 || EVP_EncryptUpdate(context.get(), cipherText, &length, data, static_cast<int>(size)) == 1) &&
                          EVP_EncryptFinal_ex(context.get(), cipherText + size, &finalLength) == 1 &&
                          EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipherText + size) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!sealedOk)
        return CipherFailure(ERROR_INVALID_FUNCTION);
    blob = std::move(sealed);
    return TRUE;
}

BOOL CryptUnprotectData(const BYTE* blob, DWORD size, DWORD flags, std::vector<BYTE>& data)
{
    if ((flags & ~knownFlags) != 0 || (size > 0 && !blob) || size > INT_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsProtectedDataBlob(blob, size) || (blob[5] != accountScope && blob[5] != machineScope)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::vector<BYTE> key;
    if (!LoadScopeKey(blob[5], false, key)) {
        // Without its key no blob of this scope can be ours.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }

    const BYTE* nonce = blob + headerSize;
    const BYTE* cipherText = nonce + nonceSize;
    const size_t textSize = size - overhead;
    std::vector<BYTE> tag(cipherText + textSize, cipherText + textSize + tagSize);
    std::vector<BYTE> opened(textSize);
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool prepared = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                          EVP_DecryptUpdate(context.get(), nullptr, &length, blob, headerSize) == 1 &&
                          (textSize == 0 || EVP_DecryptUpdate(context.get(), opened.data(), &length, cipherText,
                                                              static_cast<int>(textSize)) == 1) &&
                          EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!prepared)
        return CipherFailure(ERROR_INVALID_FUNCTION);
    if (EVP_DecryptFinal_ex(context.get(), opened.data() + textSize, &finalLength) != 1) {
        OPENSSL_cleanse(opened.data(), opened.size());
        return CipherFailure(ERROR_INVALID_DATA);
    }
    data = std::move(opened);
    return TRUE;
}

bool IsProtectedDataBlob(const BYTE* data, size_t size)
{
    return size >= overhead && std::memcmp(data, blobMagic, sizeof blobMagic) == 0 && data[4] == blobVersion;
}
