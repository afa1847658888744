/*
 * Puts secrets through two nested transformations and back. Writing runs EncryptWithBuiltinKey and
 * then ProtectWithDpapi; reading runs UnprotectWithDpapi and then DecryptWithBuiltinKey. An empty
 * buffer is the failure signal between the steps, so callers must keep that order and check the
 * result of ProtectWithDpapi before storing anything.
 */
#include "runtime/settings/protected_values.h"

#include "platform/security/data_protection.h"
#include "runtime/log/log.h"
#include "runtime/settings/blowfish_cbc.h"
#include "runtime/settings/builtin_secrets.h"
#include "runtime/settings/state_keys.h"

#include <vector>

namespace {

// Forbidding UI makes a call that would need a prompt fail instead of waiting for a user.
DWORD ProtectionFlags(bool machineScope)
{
    return CRYPTPROTECT_UI_FORBIDDEN | (machineScope ? CRYPTPROTECT_LOCAL_MACHINE : 0);
}

const unsigned char* BytesOf(const ByteBuffer& buffer)
{
    return static_cast<const unsigned char*>(buffer.GetData());
}

ByteBuffer BufferOf(const std::vector<BYTE>& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

} // namespace

ByteBuffer EncryptWithBuiltinKey(const ByteBuffer& plain)
{
    BuiltinSecrets secrets;
    ByteBuffer cipher;
    if (!LoadBuiltinSecrets(secrets) || !EncryptBlowfishCbc(BytesOf(secrets.valueKey), BytesOf(secrets.valueIv), plain, cipher))
        return ByteBuffer();
    return cipher;
}

ByteBuffer DecryptWithBuiltinKey(const ByteBuffer& cipher)
{
    if (cipher.GetDataLen() == 0)
        return ByteBuffer();
    BuiltinSecrets secrets;
    ByteBuffer plain;
    if (!LoadBuiltinSecrets(secrets) ||
        !DecryptBlowfishCbc(BytesOf(secrets.valueKey), BytesOf(secrets.valueIv), BytesOf(cipher), cipher.GetDataLen(), plain))
        return ByteBuffer();
    return plain;
}

bool ProtectWithDpapi(bool machineScope, const ByteBuffer& data, ByteBuffer& protectedData)
{
    // Tested before the switch below, so a failed encryption is refused even when this layer is
    // off and data would be passed on as it is.
    if (data.GetDataLen() == 0)
        return false;
    if (!GetDpapi()) {
        protectedData = data;
        return true;
    }
    std::vector<BYTE> blob;
    if (!CryptProtectData(BytesOf(data), static_cast<DWORD>(data.GetDataLen()), ProtectionFlags(machineScope), blob)) {
        LogError("Failed to encrypt value with crypto: %d", static_cast<int>(GetLastError()));
        return false;
    }
    protectedData = BufferOf(blob);
    return true;
}

ByteBuffer UnprotectWithDpapi(bool machineScope, const ByteBuffer& stored)
{
    if (!IsProtectedDataBlob(BytesOf(stored), stored.GetDataLen()))
        return stored;
    std::vector<BYTE> data;
    if (!CryptUnprotectData(BytesOf(stored), static_cast<DWORD>(stored.GetDataLen()), ProtectionFlags(machineScope), data)) {
        LogError("Failed to decrypt value with crypto: %d", static_cast<int>(GetLastError()));
        // DecryptWithBuiltinKey answers an empty buffer with an empty result, so bytes that could
        // not be unsealed never reach the cipher.
        return ByteBuffer();
    }
    return BufferOf(data);
}
