/*
 * Probes the attributes of the state database file and reads the error straight after, before
 * another call can replace it; only access denied counts as closed.
 */
#include "client/history/data_folder_access.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "runtime/folders/data_files.h"

bool IsDataFolderClosed()
{
    const std::wstring stateDatabase = GetDataFilePath(0).ToStdWstring();
    return GetFileAttributesW(stateDatabase.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_ACCESS_DENIED;
}
