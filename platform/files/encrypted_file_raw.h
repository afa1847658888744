// The raw access of the Encrypted File System: export and import of an
// encrypted file's ciphertext, keys included, without deciphering it.
// Linux has no such file system, so the calls answer as Windows does on a
// volume without it: no raw context can be opened (ERROR_NOT_SUPPORTED),
// and the transfers refuse any context (ERROR_INVALID_PARAMETER).
#pragma once

#include "platform/base/win_types.h"

// Receives the next piece of an export; 0 to go on, an error code to stop.
using PFE_EXPORT_FUNC = DWORD (*)(BYTE* data, void* callbackContext, DWORD length);
// Fills data with up to *length bytes of an import and sets *length to the
// count given (0 at the end); 0 to go on, an error code to stop.
using PFE_IMPORT_FUNC = DWORD (*)(BYTE* data, void* callbackContext, DWORD* length);

constexpr DWORD CREATE_FOR_IMPORT = 0x1;
constexpr DWORD CREATE_FOR_DIR = 0x2;
constexpr DWORD OVERWRITE_HIDDEN = 0x4;

// flags 0 opens for export; CREATE_FOR_IMPORT for import.
DWORD OpenEncryptedFileRawW(const wchar_t* fileName, DWORD flags, void** context);
DWORD ReadEncryptedFileRaw(PFE_EXPORT_FUNC exportCallback, void* callbackContext, void* context);
DWORD WriteEncryptedFileRaw(PFE_IMPORT_FUNC importCallback, void* callbackContext, void* context);
void CloseEncryptedFileRaw(void* context);
