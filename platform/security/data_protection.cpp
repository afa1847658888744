/*
 * Seals data with AES-256-GCM under a key kept in a file, one key per account or one for the
 * machine, and opens it again. CryptProtectData picks the scope from its flags and records it in
 * the blob; CryptUnprotectData takes the scope from the blob. Both get the key through
 * LoadScopeKey, but only protecting may create it. An account's key needs a private folder, which
 * PrepareAccountProtectFolder makes; for accounts other than root this must have happened before
 * their first call to CryptProtectData.
 */
#include "platform/security/data_protection.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/ensure_folder.h"
#include "platform/files/files.h"
#include "platform/security/file_system_identity.h"
#include "platform/security/key_file.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A blob is the magic, the version byte and the scope byte, then the nonce, the cipher text and
// the tag. Changing these values or sizes makes existing blobs unreadable.
constexpr BYTE blobMagic[4] = {'v', 'n', 'd', 'p'};
constexpr BYTE blobVersion = 1;
constexpr BYTE accountScope = 0;
constexpr BYTE machineScope = 1;
constexpr size_t headerSize = 6;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
// The cipher text is as long as the data, so 10 bytes of data make a blob of 10 + 6 + 12 + 16 = 44
// bytes.
constexpr size_t overhead = headerSize + nonceSize + tagSize;
constexpr size_t keySize = 32;
constexpr DWORD knownFlags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;
// The accounts of people, as Debian numbers them.
constexpr DWORD kFirstRegularAccount = 1000;
constexpr DWORD kNobodyAccount = 65534;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct ScopeFiles {
    std::wstring folder;  // the scope key's folder
    std::wstring keyFile; // the key itself
};

bool GetProtectFolder(std::wstring& folder)
{
    wchar_t windowsFolder[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    // A result of MAX_PATH or more is the size that would have been needed, not the length of a
    // text in the buffer.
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

// The protect folder's POSIX path, made with the folders above it.
bool PrepareProtectFolder(std::string& posixProtect)
{
    std::wstring protectFolder;
    return GetProtectFolder(protectFolder) && ToPosixPath(protectFolder, posixProtect) &&
           EnsureFolderTree(posixProtect);
}

// Makes the folders down to the scope key's own. Root makes its own account
// folder; another account's folder is made by the service
// (PrepareAccountProtectFolder). An account's folder of another owner, or
// that others may enter, is refused: whoever owns it could swap or remove
// the key.
bool PrepareScopeFolders(BYTE scope, const ScopeFiles& files)
{
    std::string posixProtect;
    if (!PrepareProtectFolder(posixProtect))
        return false;
    // The machine key lies directly in the protect folder, which now exists.
    if (scope == machineScope)
        return true;
    if (geteuid() == 0 && !PrepareAccountProtectFolder(0))
        return false;
    std::string posixAccount;
    if (!ToPosixPath(files.folder, posixAccount))
        return false;
    struct stat info;
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test below.
    if (lstat(posixAccount.c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return false;
    }
    // The mask 077 covers the group's and others' bits: mode 0700 passes, 0750 is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// Opens the "users" folder as root's, mode 0755 (an older one was open to
// all, for each account to make its own).
int OpenUsersFolder()
{
    std::string posixProtect;
    if (!PrepareProtectFolder(posixProtect) || !EnsureFolder(posixProtect + "/users", 0755))
        return -1;
    // Owner and mode are changed through the descriptor, so they apply to the very folder that was
    // opened. The caller must close the descriptor.
    const int users = open((posixProtect + "/users").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (users < 0 || fchown(users, 0, 0) != 0 || fchmod(users, 0755) != 0) {
        // Comes before close, which may overwrite errno.
        FailWithErrno();
        if (users >= 0)
            close(users);
        return -1;
    }
    return users;
}

// Renames name in folder to the first free "<name>.set-aside.<n>".
bool SetAside(int folder, const std::string& name)
{
    for (int number = 1; number < 1000; ++number) {
        const std::string aside = name + ".set-aside." + std::to_string(number);
        // RENAME_NOREPLACE makes a taken name fail with EEXIST instead of overwriting it, so the
        // loop goes on to the next number, up to 999.
        if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return FailWithErrno();
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

// Passed to ReadOrCreateKeyFile by LoadScopeKey as the source of a new key.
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
    // Folders are prepared only when a key may be created; opening a blob just reads and leaves no
    // new folders or keys behind.
    const bool loaded = create ? PrepareScopeFolders(scope, files) && ReadOrCreateKeyFile(files.keyFile, readers, MakeKey, key)
                               : ReadKeyFile(files.keyFile, readers, key);
    if (!loaded)
        return false;
    // The cipher reads 32 key bytes from the pointer without knowing the vector's size, so a
    // shorter key would be read past its end.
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

// Makes the account's folder below "users", named by the user number, and hands it to the account.
// A folder that already has the right type, owner and mode is kept; something else under that name
// is renamed, not deleted. Needs the right to change owners, which normally means root.
BOOL PrepareAccountProtectFolder(DWORD userId)
{
    FileSystemUser account;
    if (!LookupFileSystemUser(userId, account))
        return FALSE;
    const int users = OpenUsersFolder();
    if (users < 0)
        return FALSE;
    const std::string name = std::to_string(userId);
    struct stat info;
    bool ready = true;
    if (fstatat(users, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISDIR(info.st_mode) || info.st_uid != userId || (info.st_mode & 077) != 0))
        ready = SetAside(users, name);
    if (ready && mkdirat(users, name.c_str(), 0700) == 0) {
        // The new folder still belongs to the creating process, so it is given to the account
        // here. fchmod then sets the exact mode, whatever the umask took away in mkdirat.
        const int made = openat(users, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ready = made >= 0 && fchown(made, account.userId, account.groupId) == 0 && fchmod(made, 0700) == 0;
        if (!ready)
            FailWithErrno();
        if (made >= 0)
            close(made);
    } else if (ready && errno != EEXIST) {
        // EEXIST does not get here: it is the normal result for a folder that passed the check
        // above and is kept.
        ready = FailWithErrno();
    }
    close(users);
    return ready;
}

void PrepareEveryAccountProtectFolder()
{
    // Root is entered by hand because the range below, 1000 to 65533, leaves out user 0.
    std::vector<DWORD> accounts{0};
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    setpwent();
    while (getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (found->pw_uid >= kFirstRegularAccount && found->pw_uid < kNobodyAccount)
            accounts.push_back(found->pw_uid);
    }
    endpwent();
    // Results are ignored, so an account that fails does not keep the others from getting their
    // folders.
    for (const DWORD userId : accounts)
        PrepareAccountProtectFolder(userId);
}

BOOL CryptProtectData(const BYTE* data, DWORD size, DWORD flags, std::vector<BYTE>& blob)
{
    // The upper limit keeps the whole blob, overhead included, within INT_MAX, since OpenSSL takes
    // lengths as int.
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
    // Each blob needs a fresh nonce: GCM loses its protection when one repeats under the same key.
    if (RAND_bytes(nonce, static_cast<int>(nonceSize)) != 1)
        return CipherFailure(ERROR_INVALID_FUNCTION);

    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The update with a null output feeds in the header as authenticated data, so a changed
    // version or scope byte makes opening fail. The tag can be fetched only after the final step,
    // which adds no bytes in GCM, so it lands right behind the cipher text.
    const bool sealedOk = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                          EVP_EncryptUpdate(context.get(), nullptr, &length, sealed.data(), headerSize) == 1 &&
                          (size == 0 || EVP_EncryptUpdate(context.get(), cipherText, &length, data, static_cast<int>(size)) == 1) &&
                          EVP_EncryptFinal_ex(context.get(), cipherText + size, &finalLength) == 1 &&
                          EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipherText + size) == 1;
    // Wiped before the result is tested, so that success and failure of the cipher both pass
    // through here.
    OPENSSL_cleanse(key.data(), key.size());
    if (!sealedOk)
        return CipherFailure(ERROR_INVALID_FUNCTION);
    // The caller's blob is replaced only now; a failure above leaves it as it was.
    blob = std::move(sealed);
    return TRUE;
}

BOOL CryptUnprotectData(const BYTE* blob, DWORD size, DWORD flags, std::vector<BYTE>& data)
{
    if ((flags & ~knownFlags) != 0 || (size > 0 && !blob) || size > INT_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The form check comes first because it proves the blob long enough for reading byte 5 and for
    // the subtraction of overhead below.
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
    // A blob of 44 bytes holds 10 bytes of text; one of exactly 34 holds none, and its update is
    // skipped.
    const size_t textSize = size - overhead;
    // Copied because the control call takes a pointer to writable memory, while the blob is const.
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
    // The final step compares the tag. Until it succeeds the decrypted bytes are unverified, so on
    // a mismatch they are wiped and data stays unchanged.
    if (EVP_DecryptFinal_ex(context.get(), opened.data() + textSize, &finalLength) != 1) {
        OPENSSL_cleanse(opened.data(), opened.size());
        return CipherFailure(ERROR_INVALID_DATA);
    }
    data = std::move(opened);
    return TRUE;
}

// Tells only whether the bytes have the form of a blob; the scope byte, the key and the tag are
// not checked. The size test must stay first, as it guards the reads after it, also for a null
// pointer with size 0.
bool IsProtectedDataBlob(const BYTE* data, size_t size)
{
    return size >= overhead && std::memcmp(data, blobMagic, sizeof blobMagic) == 0 && data[4] == blobVersion;
}
