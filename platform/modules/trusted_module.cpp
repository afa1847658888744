/*
 * Opens module files through the shared trusted-file check; the yes-or-no form opens the file and
 * closes it again.
 */
#include "platform/modules/trusted_module.h"

#include "platform/base/last_error.h"
#include "platform/security/trusted_file.h"

#include <unistd.h>

int OpenTrustedModuleFile(const std::string& posixPath, std::string& canonicalPath)
{
    const int descriptor = OpenTrustedFile(posixPath, TrustedFolderWriters::Owner, canonicalPath);
    // Only the missing-file error is turned into its module counterpart; other errors reach the
    // caller unchanged.
    if (descriptor < 0 && GetLastError() == ERROR_FILE_NOT_FOUND)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return descriptor;
}

bool IsTrustedModuleFile(const std::string& posixPath)
{
    std::string canonicalPath;
    const int descriptor = OpenTrustedModuleFile(posixPath, canonicalPath);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}
