/*
 * Answers each raw-access call with a fixed result, touching no file and calling no callback.
 */
#include "platform/files/encrypted_file_raw.h"

DWORD OpenEncryptedFileRawW(const wchar_t*, DWORD, void** context)
{
    // Cleared so that the caller holds no stale context.
    if (context)
        *context = nullptr;
    return ERROR_NOT_SUPPORTED;
}

DWORD ReadEncryptedFileRaw(PFE_EXPORT_FUNC, void*, void*)
{
    return ERROR_INVALID_PARAMETER;
}

DWORD WriteEncryptedFileRaw(PFE_IMPORT_FUNC, void*, void*)
{
    return ERROR_INVALID_PARAMETER;
}

void CloseEncryptedFileRaw(void*)
{
}
