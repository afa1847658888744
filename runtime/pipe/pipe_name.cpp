/*
 * Builds the pipe path from the current product prefix on each call.
 */
#include "runtime/pipe/pipe_name.h"

#include "runtime/folders/data_files.h"

wxString GetServicePipeName()
{
    return wxString::Format(L"\\\\.\\pipe\\%sbackup", GetProductPrefixText());
}
